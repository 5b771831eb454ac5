#include "radius/h323_time.h"

#include <gtest/gtest.h>

namespace rad {
namespace {

TEST(H323Time, ParsesTheCiscoForm) {
    const double expected = *platform::EncodeDateTime(2026, 12, 14, 8, 15, 30, 250);
    const char* valid[] = {
        "*08:15:30.250 UTC Mon Dec 14 2026",
        ".08:15:30.250 UTC Mon Dec 14 2026",
        "08:15:30.250 UTC Mon Dec 14 2026",
        "08:15:30.250 MSK Mon dec  14  2026",
        "*.08:15:30.250 UTC Mon DEC 14 2026 trailing",
    };
    for (const char* text : valid) {
        SCOPED_TRACE(text);
        EXPECT_DOUBLE_EQ(ParseH323Time(text), expected);
    }
}

TEST(H323Time, BlankTextIsNoTime) {
    EXPECT_EQ(ParseH323Time(""), 0.0);
    EXPECT_EQ(ParseH323Time("   \t "), 0.0);
}

TEST(H323Time, AnythingElseFails) {
    const char* invalid[] = {
        "08:15:30 UTC Mon Dec 14 2026",       // no milliseconds
        "08:15:30.250",                       // time alone
        "08:15:30.250 UTC Mon January 14 2026",  // month word outside the list
        "08:15:30.250 UTC Mon Dec 32 2026",   // no such day
        "25:15:30.250 UTC Mon Dec 14 2026",   // no such hour
        "xx:15:30.250 UTC Mon Dec 14 2026",   // no number
        "08:15:30.250 UTC Mon Dec 14",        // no year
        "*",
    };
    for (const char* text : invalid) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ParseH323Time(text), H323TimeError);
    }
}

}  // namespace
}  // namespace rad
