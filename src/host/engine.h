// The engine: brings the RADIUS server up, waits for the stop signal, and takes it down again
// in a fixed order. Both run modes call it.
#pragma once

#include <atomic>

#include "database/cdb.h"

namespace rad {

// The gateway reference: the one database gateway while the engine runs.
extern std::atomic<TdmCDB*> dmCDB;

// How often the engine looks at the stop signal.
inline constexpr int StopPollMs = 100;

void RunEngine();

}  // namespace rad
