// Clocks of the request path.
#pragma once

#include <cstdint>

namespace rad {

// The high-resolution counter in microseconds; 0 when the system has none.
std::int64_t MicrosecondClock();

}  // namespace rad
