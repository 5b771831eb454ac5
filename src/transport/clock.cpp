#include "transport/clock.h"

#include "platform/clock.h"

namespace rad {

std::int64_t MicrosecondClock() {
    const std::int64_t counter = platform::PerformanceCounter();
    std::int64_t frequency = platform::PerformanceFrequency();
    if (frequency <= 1 || counter <= 0) return 0;
    // Split so that counter * 1000000 cannot leave the 64-bit range on a long-running host.
    return counter / frequency * 1000000 + counter % frequency * 1000000 / frequency;
}

}  // namespace rad
