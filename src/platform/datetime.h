// The date-time value shared by the whole system: days since 30 December 1899,
// the fraction being the time of day; 0 stands for an absent time.
#pragma once

#include <optional>

#include "platform/clock.h"

namespace rad::platform {

using DateTime = double;

// Nothing when the fields do not form a valid date and time (years 1 to 9999).
std::optional<DateTime> EncodeDateTime(int year, int month, int day, int hour, int minute,
                                       int second, int millisecond);
DateTime EncodeDateTime(const LocalDateTime& t);
// The inverse, rounded to the millisecond.
LocalDateTime DecodeDateTime(DateTime value);

DateTime LocalDateTimeNow();

}  // namespace rad::platform
