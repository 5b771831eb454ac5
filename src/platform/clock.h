// Clocks: local calendar time, the millisecond tick count and the high-resolution counter.
#pragma once

#include <cstdint>

namespace rad::platform {

struct LocalDateTime {
    int Year = 0;
    int Month = 0;
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Millisecond = 0;
};

LocalDateTime LocalNow();

// Milliseconds since an arbitrary start; wraps around like a 32-bit counter.
std::uint32_t TickCount();

// The high-resolution counter and its frequency; 0 when unavailable.
std::int64_t PerformanceCounter();
std::int64_t PerformanceFrequency();

void SleepMilliseconds(std::uint32_t ms);

}  // namespace rad::platform
