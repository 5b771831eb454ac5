// Registering, removing, starting and stopping the service through the service manager, and the
// service's own main routine and control handler.
#pragma once

#include <cstdint>

#include "settings/settings.h"

namespace rad {

std::uint32_t IsServiceInstalled();
// Registers and starts the service and writes its description; 0 or an error code.
std::uint32_t InstallService();
std::uint32_t UninstallService();
void StartServiceViaManager();
void StopRunningService();

void ServiceMain(const Settings& settings);
void ServiceControlHandler(std::uint32_t control);

}  // namespace rad
