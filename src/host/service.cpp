#include "host/service.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "host/engine.h"
#include "host/reload_outcome.h"
#include "platform/console.h"
#include "host/host.h"
#include "logging/process_log.h"
#include "platform/process.h"
#include "platform/service_manager.h"

namespace rad {

std::uint32_t IsServiceInstalled() { return platform::QueryServiceInstalled(ServiceName); }

std::uint32_t InstallService(const Settings& settings, const std::string& account, std::string& refusal) {
    platform::ServiceRegistration registration;
    registration.Name = ServiceName;
    registration.DisplayName = ServiceDisplayName;
    registration.Description = ServiceDescription;
    registration.ExecutablePath = platform::ExecutablePath();
    registration.Arguments = " instance 0";
    registration.CheckArguments = " check";
    registration.User = account;
    registration.DefaultUser = ServiceUser;
    // The logs beside the executable, and the folders of the embedded databases.
    const std::string exeDirectory = platform::DirectoryOf(registration.ExecutablePath);
    registration.WritableDirectories.push_back(exeDirectory + "Logs");
    for (const auto& section : settings.Databases) {
        if (!LookupValue(section.Parameters, "SERVER").value_or("").empty()) continue;
        const std::string path = LookupValue(section.Parameters, "PATH").value_or("");
        if (!path.empty()) registration.WritableDirectories.push_back(platform::DirectoryOf(path));
    }
    if (const std::uint32_t code = platform::CreateServiceEntry(registration); code != 0) {
        refusal = platform::ServiceErrorText(code);
        return code;
    }
    // The service writes its logs as its own user. This process is root's: its records so far go
    // out, then its log is closed for good (a later line would make root's files again, the next
    // hour's or a side file's), and only then is the folder handed over and the service started.
    // What this process says from here on reaches the console alone.
    KeepProcessLogClosed();
    FlushProcessLog();
    CloseProcessLog();
    if (const std::uint32_t code =
            platform::GiveToServiceAccount(registration, exeDirectory + "Logs");
        code != 0) {
        refusal = "the Logs folder cannot be given to the service's user: " +
                  platform::SystemErrorText(code);
        platform::DeleteServiceEntry(ServiceName);
        return code;
    }
    // An install that cannot start leaves nothing behind: the operator mends and installs again.
    if (const std::uint32_t code = platform::StartServiceEntry(ServiceName); code != 0) {
        refusal = platform::ServiceErrorText(code);
        platform::DeleteServiceEntry(ServiceName);
        return code;
    }
    if (const std::uint32_t code = platform::SetServiceDescription(ServiceName, ServiceDescription); code != 0) {
        ConsolePrint("Error [" + std::to_string(code) + "] setting description " + Quoted(ServiceDescription) +
                     " - " + Quoted(platform::SystemErrorText(code)));
    }
    return 0;
}

std::uint32_t UninstallService() { return platform::DeleteServiceEntry(ServiceName); }

bool StartServiceViaManager() {
    if (const std::uint32_t code = platform::StartServiceEntry(ServiceName); code != 0) {
        ConsolePrint("Run as service - FAIL " + Quoted(platform::ServiceErrorText(code)));
        return false;
    }
    ConsolePrint("Call starting process as service - OK ");
    return true;
}

bool StopRunningService() {
    platform::ServiceRunState state = platform::ServiceRunState::Other;
    if (const std::uint32_t code = platform::QueryServiceRunState(ServiceName, state); code != 0) {
        ConsolePrint("Stop service - FAIL " + Quoted(platform::ServiceErrorText(code)));
        return false;
    }
    if (state != platform::ServiceRunState::Running) {
        ConsolePrint("Stop service - FAIL \"Service is not running\"");
        return false;
    }
    if (const std::uint32_t code = platform::StopServiceEntry(ServiceName); code != 0) {
        ConsolePrint("Stop service - FAIL " + Quoted(platform::ServiceErrorText(code)));
        return false;
    }
    ConsolePrint("Call stopping service - OK");
    return true;
}

int BackupCommand() {
    // A stopped service has nobody to take the signal: said as kill says it.
    platform::ServiceRunState state = platform::ServiceRunState::Other;
    if (platform::QueryServiceRunState(ServiceName, state) == 0 && state != platform::ServiceRunState::Running) {
        ConsolePrint("Backup - FAIL \"Service is not running\"");
        return 1;
    }
    if (const std::uint32_t code = platform::SendServiceControl(ServiceName, platform::ControlBackup); code != 0) {
        ConsolePrint("Backup - FAIL " + Quoted(platform::ServiceErrorText(code)));
        return 1;
    }
    ConsolePrint("Backup asked of the running service - OK: its log says where the backup goes and when it ends");
    return 0;
}

namespace {

// How long the reload command waits for the service's word: the vetting opens each database.
constexpr int ReloadWaitSeconds = 30;

}  // namespace

int ReloadCommand(const std::vector<std::string>& arguments) {
    platform::ServiceRunState state = platform::ServiceRunState::Other;
    if (platform::QueryServiceRunState(ServiceName, state) == 0 && state != platform::ServiceRunState::Running) {
        ConsolePrint("Reload - FAIL \"Service is not running\"");
        return 1;
    }
    const std::uint64_t before = ReadReloadOutcome().value_or(ReloadOutcome{}).Sequence;
    // With the service's process id (systemd's ExecReload, as the service's own user) the signal
    // goes to it straight; an operator asks through the manager.
    const std::uint32_t pid = arguments.size() > 1 ? static_cast<std::uint32_t>(std::strtoul(arguments[1].c_str(), nullptr, 10)) : 0;
    const std::uint32_t code = pid != 0 ? platform::SendProcessControl(pid, platform::ControlParamChange)
                                        : platform::SendServiceControl(ServiceName, platform::ControlParamChange);
    if (code != 0) {
        ConsolePrint("Reload - FAIL " + Quoted(platform::ServiceErrorText(code)));
        return 1;
    }
    if (!ReloadOutcomeFile()) {
        ConsolePrint("Reload asked of the running service - OK: its log says whether the settings were applied");
        return 0;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(ReloadWaitSeconds);
    while (std::chrono::steady_clock::now() < until) {
        if (const auto outcome = ReadReloadOutcome(); outcome && outcome->Sequence > before) {
            std::size_t from = 0;
            while (from <= outcome->Text.size()) {
                const auto end = outcome->Text.find('\n', from);
                platform::WriteConsoleLine(std::string_view(outcome->Text).substr(from, end == std::string::npos ? std::string::npos : end - from));
                if (end == std::string::npos) break;
                from = end + 1;
            }
            return outcome->Applied ? 0 : 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ConsolePrint("Reload - FAIL \"the service said nothing of it within " + std::to_string(ReloadWaitSeconds) +
                 " s\": its log may say more");
    return 1;
}

void ServiceControlHandler(std::uint32_t control) {
    Host* host = ActiveHost.load();
    if (control == platform::ControlStop || control == platform::ControlShutdown) {
        ConsolePrint("STOP|SHUTDOWN Signal has received from service manager");
        if (host != nullptr) host->StopRequested = true;
        ReportServiceState(platform::StateStopPending, 0);
    } else if (control == platform::ControlParamChange) {
        ConsolePrint("Settings reload asked by the service manager");
        if (host != nullptr) host->ReloadRequested = true;
    } else if (control == platform::ControlBackup) {
        ConsolePrint("Backup asked by the service manager");
        if (host != nullptr) host->BackupRequested = true;
    } else if (control == platform::ControlInterrogate && host != nullptr) {
        ReportServiceState(host->StopRequested ? platform::StateStopPending
                           : host->Listening ? platform::StateRunning
                                             : platform::StateStartPending,
                           0);
    }
}

void ServiceMain(const Settings& settings) {
    if (Host* host = ActiveHost.load()) {
        host->StatusHandle = platform::RegisterControlHandler(ServiceName, ServiceControlHandler);
    }
    ConsolePrint("Service started");
    // Under systemd the errors reach the journal too, as the console lines do.
    struct JournalEcho final : LogEcho {
        void Echo(std::string_view line) override { platform::WriteErrorLine(line); }
    } journal;
    const Host* host = ActiveHost.load();
    const int status = RunEngine(settings, nullptr, host != nullptr && host->ToJournal ? &journal : nullptr);
    if (Host* host = ActiveHost.load()) host->ExitCode = status;
}

}  // namespace rad
