// Registering, removing, starting and stopping the service through the service manager, and the
// service's own main routine and control handler.
#pragma once

#include <cstdint>
#include <string>

#include "settings/settings.h"

namespace rad {

std::uint32_t IsServiceInstalled();
// Registers and starts the service and writes its description; 0, or an error code with the
// service manager's words for it (and nothing left registered).
// account: whom the service runs as; empty: the system's default (Windows: LocalSystem; Linux:
// ServiceUser).
std::uint32_t InstallService(const Settings& settings, const std::string& account, std::string& refusal);
std::uint32_t UninstallService();
// Both say what happened; true when it was done.
bool StartServiceViaManager();
bool StopRunningService();

void ServiceMain(const Settings& settings);
void ServiceControlHandler(std::uint32_t control);

}  // namespace rad
