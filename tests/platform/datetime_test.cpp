/*
 * Pins the conversion between calendar fields and a day count held in a double: whole days from 30
 * December 1899, with the time of day as the fraction.
 */
#include "platform/datetime.h"

#include <gtest/gtest.h>

namespace rad::platform {
namespace {

TEST(DateTime, EncodesDaysSinceEighteenNinetyNine) {
    EXPECT_DOUBLE_EQ(*EncodeDateTime(1899, 12, 30, 0, 0, 0, 0), 0.0);
    EXPECT_DOUBLE_EQ(*EncodeDateTime(2000, 1, 1, 0, 0, 0, 0), 36526.0);
    // 08:15:30.250 is 29,730.25 seconds, which over 86,400 gives the fraction .3441; the tolerance
    // of 1e-9 day is under 0.1 ms.
    EXPECT_NEAR(*EncodeDateTime(2026, 12, 14, 8, 15, 30, 250), 46370.34410011574, 1e-9);
    // Before day zero the fraction still counts forward from midnight but is written away from
    // zero: 06:00 on day -1 is -1 - 0.25, not -0.75.
    EXPECT_DOUBLE_EQ(*EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
}

TEST(DateTime, RefusesWhatIsNoDateOrTime) {
    struct Case {
        int y, mo, d, h, mi, s, ms;
    };
    const Case invalid[] = {
        {2025, 2, 29, 0, 0, 0, 0}, {2026, 0, 1, 0, 0, 0, 0},  {2026, 13, 1, 0, 0, 0, 0},
        {2026, 4, 31, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0},     {10000, 1, 1, 0, 0, 0, 0},
        {2026, 1, 1, 24, 0, 0, 0}, {2026, 1, 1, 0, 60, 0, 0}, {2026, 1, 1, 0, 0, 60, 0},
        {2026, 1, 1, 0, 0, 0, 1000}, {2026, 1, 0, 0, 0, 0, 0},
    };
    for (const auto& c : invalid) {
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":"
                                        << c.mi << ":" << c.s << "." << c.ms);
        EXPECT_FALSE(EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms).has_value());
    }
    EXPECT_TRUE(EncodeDateTime(2024, 2, 29, 23, 59, 59, 999).has_value());
}

TEST(DateTime, DecodeIsTheInverseToTheMillisecond) {
    // The samples include both ends of the accepted years and a date before day zero, where the
    // fraction is negative.
    const LocalDateTime samples[] = {
        {2026, 12, 14, 8, 15, 30, 250}, {1999, 12, 31, 23, 59, 59, 999}, {1, 1, 1, 0, 0, 0, 0},
        {9999, 12, 31, 12, 0, 0, 1},    {1899, 12, 29, 6, 0, 0, 0},
    };
    for (const auto& t : samples) {
        const LocalDateTime back = DecodeDateTime(EncodeDateTime(t));
        EXPECT_EQ(back.Year, t.Year);
        EXPECT_EQ(back.Month, t.Month);
        EXPECT_EQ(back.Day, t.Day);
        EXPECT_EQ(back.Hour, t.Hour);
        EXPECT_EQ(back.Minute, t.Minute);
        EXPECT_EQ(back.Second, t.Second);
        EXPECT_EQ(back.Millisecond, t.Millisecond);
    }
}

}  // namespace
}  // namespace rad::platform
