#include "platform/datetime.h"

#include <cmath>
#include <cstdint>

namespace rad::platform {
namespace {

constexpr double MillisecondsPerDay = 86400000.0;

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

const std::int64_t EpochOffset = DaysFromCivil(1899, 12, 30);

}  // namespace

std::optional<DateTime> EncodeDateTime(int year, int month, int day, int hour, int minute,
                                       int second, int millisecond) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59 || millisecond < 0 || millisecond > 999) {
        return std::nullopt;
    }
    const double date = static_cast<double>(DaysFromCivil(year, month, day) - EpochOffset);
    const double time =
        (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond) / MillisecondsPerDay;
    // Before the epoch the time of day is kept as a negative fraction, as the date-time type does.
    return date >= 0 ? date + time : date - time;
}

DateTime EncodeDateTime(const LocalDateTime& t) {
    return EncodeDateTime(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Millisecond)
        .value_or(0.0);
}

LocalDateTime DecodeDateTime(DateTime value) {
    const double days = std::trunc(value);
    auto ms = static_cast<std::int64_t>(std::llround(std::fabs(value - days) * MillisecondsPerDay));
    auto whole = static_cast<std::int64_t>(days);
    if (ms >= static_cast<std::int64_t>(MillisecondsPerDay)) {
        ms -= static_cast<std::int64_t>(MillisecondsPerDay);
        whole += value >= 0 ? 1 : -1;
    }
    LocalDateTime t;
    CivilFromDays(whole + EpochOffset, t.Year, t.Month, t.Day);
    t.Millisecond = static_cast<int>(ms % 1000);
    t.Second = static_cast<int>(ms / 1000 % 60);
    t.Minute = static_cast<int>(ms / 60000 % 60);
    t.Hour = static_cast<int>(ms / 3600000);
    return t;
}

DateTime LocalDateTimeNow() { return EncodeDateTime(LocalNow()); }

}  // namespace rad::platform
