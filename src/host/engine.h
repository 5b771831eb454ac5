// The engine: brings the RADIUS server up, waits for the stop signal, and takes it down again
// in a fixed order. Both run modes call it.
#pragma once

#include <atomic>

#include "logging/process_log.h"

#include "radius/request_observer.h"
#include "settings/settings.h"

namespace rad {

// How often the engine looks at the stop signal.
inline constexpr int StopPollMs = 100;

// The exit status of a start that failed (a port that cannot be bound).
inline constexpr int FailedStartExitCode = 1;

// Runs until the stop signal; 0, or FailedStartExitCode when the server could not start (then it
// ends at once, and a service reports itself stopped with that code).
// A debug view, if given, sees every request and every error line while the server runs.
int RunEngine(const Settings& settings, RequestObserver* observer = nullptr, LogEcho* echo = nullptr);

}  // namespace rad
