// The host object of the process and what every message of the host goes through.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace rad {

inline constexpr const char* ServiceName = "Radius_Automatic_Sevice";
inline constexpr const char* ServiceDisplayName = "KALM Radius Automatic sevice";
inline constexpr const char* ServiceDescription = "Billing KALM Automatic sevice for RADIUS protocol";
// The system account the service runs as on Linux where install is told no other (the package
// creates it, and so does install).
inline constexpr const char* ServiceUser = "radius-billing";

// The one host object; the host reference points at it while it lives.
class Host {
public:
    Host();
    virtual ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    std::uintptr_t StatusHandle = 0;
    bool ServiceMode = true;
    bool ConsoleQuiet = false;
    // A service whose standard error is the journal: its console lines go there too, once.
    bool ToJournal = false;
    std::atomic<bool> StopRequested{false};
    // Set once both ports are bound: from then on the service reports itself running.
    std::atomic<bool> Listening{false};
    // The settings file changed: the engine vets it and restarts with it when it is sound.
    std::atomic<bool> ReloadRequested{false};
    // A backup of the embedded databases asked: the engine hands it to its backup thread.
    std::atomic<bool> BackupRequested{false};
    // Where the settings were read from at the start; fixed before any thread exists.
    std::string SettingsFile;
    // What the service run left as the process's exit status.
    std::atomic<int> ExitCode{0};
};

// The host reference: written by the engine and the host's life, polled by the console handler.
extern std::atomic<Host*> ActiveHost;

// "1.2.3.4" from the executable's version; empty when it has none. Computed at process start.
extern std::string VersionText;
std::string ComputeVersionText();

// The text in double quotes, as the host's messages show names and system texts.
inline std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Into the "service" side file always, and to standard output unless the console is quiet.
void ConsolePrint(std::string_view text);

// Reports a state to the service manager through the host's status handle.
bool ReportServiceState(std::uint32_t state, std::uint32_t exitCode);
// A line for the error log and the operator's console (or the journal), shown once.
void SayToOperator(std::string_view text);
// The line the manager shows beside the state.
bool ReportServiceText(const std::string& text);

// The command line of this process, without the program name. The host object goes when the
// command has run, however it ends. The process's exit status: 0 when the command did what it
// was asked (usage included), else non-zero.
int DispatchCommand(std::unique_ptr<Host> host, const std::vector<std::string>& arguments,
                    const Settings& settings);
void PrintUsage();
// "check [-PATH:dir]": the settings file's problems on the console; 0 only when there are none.
int CheckSettingsCommand(const std::vector<std::string>& arguments);
// "backup": asks the running service for a backup of its embedded databases; 0 when it was asked.
int BackupCommand();
// "reload [pid]": has the running service read its settings again and waits (bounded) for
// whether it applied them; 0 only when it did. With the service's process id it signals that
// process (systemd's ExecReload), else it asks the service manager.
int ReloadCommand(const std::vector<std::string>& arguments);
class DebugView;
// The console run; with a view, the debug run.
int RunAsApplication(const Settings& settings, DebugView* view = nullptr);
bool ConsoleControlHandler(int event);

}  // namespace rad
