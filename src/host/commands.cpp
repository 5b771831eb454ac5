/*
 * Turns the command line into one action and its exit status: install, uninstall, run, check,
 * backup, kill, or serving under the service manager. Running as an application goes through the
 * console handler and RunEngine, which share the active Host: the handler raises flags on it, and
 * the engine's loop polls them and does the work. Running as a service goes through the
 * dispatcher, whose callback enters ServiceMain.
 */
#include <chrono>
#include <thread>

#include "host/engine.h"
#include "host/host.h"
#include "host/service.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/service_manager.h"
#include "common/ascii.h"

namespace rad {
namespace {

// The command failed: its message is out already.
constexpr int CommandFailed = 1;

// The callback holds settings by reference, so they must outlive the dispatcher's run. An unknown
// word typed by hand also ends up here when the service is installed, which is why a failure
// prints the usage after the error.
int StartDispatcher(Host& host, const Settings& settings) {
    host.ConsoleQuiet = true;
    const std::uint32_t code = platform::RunServiceDispatcher(ServiceName, [&settings] { ServiceMain(settings); });
    if (code != 0) {
        ConsolePrint("Start service FAIL [" + std::to_string(code) + "] " + Quoted(platform::SystemErrorText(code)));
        PrintUsage();
        return CommandFailed;
    }
    return host.ExitCode;
}

// A -PATH counts only as the first argument (check's own follows the command): one further on
// would be dropped without a word, and the operator would mend a file the server never reads.
void SayIgnoredPathArguments(const std::vector<std::string>& arguments) {
    // The index where -PATH is allowed. For "check -PATH:x" it is 1, so nothing is reported; for
    // "run -PATH:x" it is 0, so the argument at 1 is reported as ignored.
    const std::size_t honoured = !arguments.empty() && UpperAscii(arguments[0]) == "CHECK" ? 1 : 0;
    const std::string file = LocateSettingsFile(arguments.size() > honoured ? arguments[honoured] : std::string());
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (i == honoured || !IsPathArgument(arguments[i])) continue;
        ConsolePrint(arguments[i] + " is ignored: -PATH counts only as the first argument (after check, as the "
                                    "second); the settings are read from " + file);
    }
}

}  // namespace

void PrintUsage() {
    std::string program = platform::FileNameOf(platform::ExecutablePath());
    // Cuts only the last extension, so "a.b.exe" becomes "a.b"; a name whose last dot comes first
    // is kept whole, since cutting it would leave nothing.
    if (const auto dot = program.rfind('.'); dot != std::string::npos && dot > 0) program.resize(dot);
    ConsolePrint(std::string(ServiceDisplayName) + " v" + VersionText);
    ConsolePrint("");
    ConsolePrint("Usage:");
    ConsolePrint(program + " [install] | [uninstall] | [/?] | [run [-S]] | [kill]");
    ConsolePrint("\tinstall   - add to system service list and run program as system service");
    ConsolePrint("\tuninstall - stop and remove program from system services list");
    ConsolePrint("\trun       - run program as application (or as service if -S specified)");
    ConsolePrint("\tkill      - stop already running service");
    ConsolePrint("\tcheck     - check the settings file: each error and warning, status 1 on errors");
    ConsolePrint("\tbackup    - have the running service back up its embedded databases (see its log)");
    ConsolePrint("\t/?        - show this message");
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

// ActiveHost must be set already, as it is used without a check. ServiceMode has to be false
// before RunEngine, which reads it once at its start to choose between reporting to the service
// manager and releasing the console handler.
int RunAsApplication(const Settings& settings) {
    ActiveHost.load()->ServiceMode = false;
    ConsolePrint("Call starting process as applicaton - OK");
    if (platform::RestoreDefaultConsoleControl()) ConsolePrint("Application can control CTRL+C");
    if (platform::AddConsoleControlHandler(ConsoleControlHandler)) ConsolePrint("Application put handle to control CTRL+C");
    ConsolePrint("Application started");
    return RunEngine(settings);
}

int DispatchCommand(std::unique_ptr<Host> host, const std::vector<std::string>& arguments,
                    const Settings& settings) {
    SayIgnoredPathArguments(arguments);
    // Zero is the one answer that means installed; any other code counts as not installed.
    const bool installed = IsServiceInstalled() == 0;
    const std::string name = Quoted(ServiceDisplayName);
    if (arguments.empty() || arguments[0] == "/?") {
        PrintUsage();
        return 0;
    }
    const std::string command = UpperAscii(arguments[0]);
    if (command == "INSTALL") {
        if (installed) {
            ConsolePrint(name + " is already installed");
            return CommandFailed;
        }
        // Filled by InstallService with the reason for a failure, whereas uninstall looks its text
        // up from the code.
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
    if (command == "RUN") {
        // Unlike the command word, -S is matched exactly and only in second place: "run -s" runs
        // as an application.
        const bool asService = arguments.size() > 1 && arguments[1] == "-S";
        if (!asService) return RunAsApplication(settings);
        if (installed) return StartServiceViaManager() ? 0 : CommandFailed;
        ConsolePrint(name + " is not installed");
        PrintUsage();
        return CommandFailed;
    }
    if (command == "CHECK") return CheckSettingsCommand(arguments);
    if (command == "BACKUP") return BackupCommand();
    if (command == "KILL") {
        // A lone kill is tried even when the service is not installed; with further arguments and
        // no installed service, only the usage is printed.
        if (installed || arguments.size() == 1) return StopRunningService() ? 0 : CommandFailed;
        PrintUsage();
        return CommandFailed;
    }
    // Anything that is no command, such as a leading -PATH, is taken as a service start when the
    // service is installed. An empty argument list never gets this far, so a service start needs
    // at least one argument.
    if (installed) return StartDispatcher(*host, settings);
    PrintUsage();
    return 0;
}

}  // namespace rad
