// Clocks of the request path.
#pragma once

#include <cstdint>

namespace rad {

// The high-resolution counter in microseconds; 0 when the system has none.
std::int64_t MicrosecondClock();

// MicrosecondClock() when the analyser last took a datagram from its queue; the handlers log
// how long ago that was. Written and read by the analyser thread only.
extern std::int64_t DequeueClock;

}  // namespace rad
