// The engine: brings the RADIUS server up, waits for the stop signal, and takes it down again
// in a fixed order. Both run modes call it.
#pragma once

#include <atomic>

#include "settings/settings.h"

namespace rad {

// How often the engine looks at the stop signal.
inline constexpr int StopPollMs = 100;

void RunEngine(const Settings& settings);

}  // namespace rad
