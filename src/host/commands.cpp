#include <chrono>
#include <thread>

#include "host/command_line.h"
#include "host/debug_view.h"
#include "host/engine.h"
#include "host/host.h"
#include "host/service.h"
#include "host/usage.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/service_manager.h"
#include "common/ascii.h"

namespace rad {
namespace {

// The command failed: its message is out already.
constexpr int CommandFailed = 1;

int StartDispatcher(Host& host, const Settings& settings) {
    host.ConsoleQuiet = true;
    host.ToJournal = platform::StandardErrorIsJournal();
    const std::uint32_t code = platform::RunServiceDispatcher(ServiceName, [&settings] { ServiceMain(settings); });
    if (code != 0) {
        ConsolePrint("Start service FAIL [" + std::to_string(code) + "] " + Quoted(platform::SystemErrorText(code)));
        PrintUsage();
        return CommandFailed;
    }
    return host.ExitCode;
}

// A -PATH counts only where the command line reads it: one elsewhere would be dropped without a
// word, and the operator would mend a file the server never reads.
void SayIgnoredPathArguments(const std::vector<std::string>& arguments) {
    const auto honoured = SettingsArgumentIndex(arguments);
    const std::string file = SettingsFileOf(arguments);
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (i == honoured || !IsPathArgument(arguments[i])) continue;
        ConsolePrint(arguments[i] + " is ignored: -PATH counts only as the first argument (after check, as the "
                                    "second; after run, as a later one); the settings are read from " + file);
    }
}

std::string ProgramName() {
    std::string program = platform::FileNameOf(platform::ExecutablePath());
    if (const auto dot = program.rfind('.'); dot != std::string::npos && dot > 0) program.resize(dot);
    return program;
}

}  // namespace

void PrintUsage() {
    ConsolePrint(std::string(ServiceDisplayName) + " v" + VersionText);
    ConsolePrint("");
    ConsolePrint("Usage:");
    ConsolePrint(ProgramName() + std::string(UsageSynopsis));
    for (const UsageEntry& entry : FixedUsage) ConsolePrint(UsageLine(entry));
    for (const UsageEntry& entry : OwnUsage) ConsolePrint(UsageLine(entry));
}

// Returns true for an event it handled. A backup only sets a flag and returns at once, while a
// stop holds the calling thread until ActiveHost is null. RunEngine clears that pointer in
// application mode only, so in service mode the wait would not be ended by it.
bool ConsoleControlHandler(int event) {
    if (event == platform::ConsoleBackupEvent) {
        ConsolePrint("Backup asked");
        if (Host* host = ActiveHost.load()) host->BackupRequested = true;
        return true;
    }
    if (event != 0 && event != 1 && event != 2 && event != 5 && event != 6) return false;
    ConsolePrint("Have a STOP signal...");
    platform::RemoveConsoleControlHandler();
    if (Host* host = ActiveHost.load()) host->StopRequested = true;
    // The engine clears the host reference once everything is torn down.
    while (ActiveHost.load() != nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return true;
}

int RunAsApplication(const Settings& settings, DebugView* view) {
    ActiveHost.load()->ServiceMode = false;
    ConsolePrint("Call starting process as applicaton - OK");
    if (platform::RestoreDefaultConsoleControl()) ConsolePrint("Application can control CTRL+C");
    if (platform::AddConsoleControlHandler(ConsoleControlHandler)) ConsolePrint("Application put handle to control CTRL+C");
    ConsolePrint("Application started");
    return RunEngine(settings, view, view);
}

int DispatchCommand(std::unique_ptr<Host> host, const std::vector<std::string>& arguments,
                    const Settings& settings) {
    SayIgnoredPathArguments(arguments);
    switch (HelpRequestOf(arguments)) {
        case HelpRequest::Usage:
            PrintUsage();
            return 0;
        case HelpRequest::Version:
            ConsolePrint(ProgramName() + " " + VersionText);
            return 0;
        case HelpRequest::None:
            break;
    }
    const bool installed = IsServiceInstalled() == 0;
    const std::string name = Quoted(ServiceDisplayName);
    const std::string command = UpperAscii(arguments[0]);
    if (command == "INSTALL") {
        if (installed) {
            ConsolePrint(name + " is already installed");
            return CommandFailed;
        }
        std::string refusal;
        // "install -PATH:dir" means a directory, said to be ignored above, and never an account.
        const std::string account =
            arguments.size() > 1 && !IsPathArgument(arguments[1]) ? arguments[1] : std::string();
        if (const std::uint32_t code = InstallService(settings, account, refusal); code != 0) {
            ConsolePrint("Error [" + std::to_string(code) + "] installing " + name + " - " + Quoted(refusal));
            return CommandFailed;
        }
        ConsolePrint("Install " + name + " - OK");
        return 0;
    }
    if (command == "UNINSTALL") {
        if (!installed) {
            ConsolePrint(name + " is not installed");
            return CommandFailed;
        }
        if (const std::uint32_t code = UninstallService(); code != 0) {
            ConsolePrint("Error [" + std::to_string(code) + "] uninstalling " + name + " - " +
                         Quoted(platform::ServiceErrorText(code)));
            return CommandFailed;
        }
        ConsolePrint("Uninstall " + name + " - OK");
        return 0;
    }
    if (const DebugRequest debug = DebugRequestOf(arguments); debug.Debug) {
        if (!debug.Error.empty()) {
            ConsolePrint(debug.Error);
            return CommandFailed;
        }
        // Beside a running service it cannot bind the service's ports, and says so; the log files
        // it writes are the settings' as for any console run (a folder of another user's is
        // refused, never taken over).
        DebugView view(debug.Filter);
        return RunAsApplication(settings, &view);
    }
    if (command == "RUN") {
        if (!RunAsksForService(arguments)) return RunAsApplication(settings);
        if (installed) return StartServiceViaManager() ? 0 : CommandFailed;
        ConsolePrint(name + " is not installed");
        PrintUsage();
        return CommandFailed;
    }
    if (command == "CHECK") return CheckSettingsCommand(arguments);
    // Without a service there is nothing to ask, and the manager's words for it ("No such file or
    // directory") would not say so: the same line as run -S's.
    if (command == "BACKUP") {
        if (installed) return BackupCommand();
        ConsolePrint(name + " is not installed");
        return CommandFailed;
    }
    if (command == "RELOAD") {
        if (installed) return ReloadCommand(arguments);
        ConsolePrint(name + " is not installed");
        return CommandFailed;
    }
    if (command == "KILL") {
        if (installed) return StopRunningService() ? 0 : CommandFailed;
        if (arguments.size() == 1) ConsolePrint(name + " is not installed");
        else PrintUsage();
        return CommandFailed;
    }
    if (installed) return StartDispatcher(*host, settings);
    PrintUsage();
    return 0;
}

}  // namespace rad
