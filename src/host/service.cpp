#include "host/service.h"

#include "host/engine.h"
#include "host/host.h"
#include "platform/process.h"
#include "platform/service_manager.h"

namespace rad {

std::uint32_t IsServiceInstalled() { return platform::QueryServiceInstalled(ServiceName); }

std::uint32_t InstallService() {
    platform::ServiceRegistration registration;
    registration.Name = ServiceName;
    registration.DisplayName = ServiceDisplayName;
    registration.Description = ServiceDescription;
    registration.ExecutablePath = platform::ExecutablePath();
    registration.Arguments = " instance 0";
    if (const std::uint32_t code = platform::CreateServiceEntry(registration); code != 0) return code;
    // A failed start leaves the service registered; its code is the result.
    const std::uint32_t result = platform::StartServiceEntry(ServiceName);
    if (const std::uint32_t code = platform::SetServiceDescription(ServiceName, ServiceDescription); code != 0) {
        ConsolePrint("Error [" + std::to_string(code) + "] setting description " + Quoted(ServiceDescription) +
                     " - " + Quoted(platform::SystemErrorText(code)));
    }
    return result;
}

std::uint32_t UninstallService() { return platform::DeleteServiceEntry(ServiceName); }

void StartServiceViaManager() {
    if (const std::uint32_t code = platform::StartServiceEntry(ServiceName); code != 0) {
        ConsolePrint("Run as service - FAIL " + Quoted(platform::SystemErrorText(code)));
        return;
    }
    ConsolePrint("Call starting process as service - OK ");
}

void StopRunningService() {
    platform::ServiceRunState state = platform::ServiceRunState::Other;
    if (const std::uint32_t code = platform::QueryServiceRunState(ServiceName, state); code != 0) {
        ConsolePrint("Stop service - FAIL " + Quoted(platform::SystemErrorText(code)));
        return;
    }
    if (state != platform::ServiceRunState::Running) {
        ConsolePrint("Stop service - FAIL \"Service is not running\"");
        return;
    }
    if (const std::uint32_t code = platform::StopServiceEntry(ServiceName); code != 0) {
        ConsolePrint("Stop service - FAIL " + Quoted(platform::SystemErrorText(code)));
        return;
    }
    ConsolePrint("Call stopping service - OK");
}

void ServiceControlHandler(std::uint32_t control) {
    Host* host = ActiveHost.load();
    if (control == platform::ControlStop || control == platform::ControlShutdown) {
        ConsolePrint("STOP|SHUTDOWN Signal has received from service manager");
        if (host != nullptr) host->StopRequested = true;
        ReportServiceState(platform::StateStopPending, 0);
    } else if (control == platform::ControlInterrogate && host != nullptr) {
        ReportServiceState(host->StopRequested ? platform::StateStopPending : platform::StateRunning, 0);
    }
}

void ServiceMain(const Settings& settings) {
    if (Host* host = ActiveHost.load()) {
        host->StatusHandle = platform::RegisterControlHandler(ServiceName, ServiceControlHandler);
    }
    ConsolePrint("Service started");
    RunEngine(settings);
}

}  // namespace rad
