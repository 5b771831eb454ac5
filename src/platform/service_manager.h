// The system's service manager (the Windows service control manager; systemd on Linux), as far
// as the host needs it. Results are 0 or the system's error code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rad::platform {

struct ServiceRegistration {
    std::string Name;
    std::string DisplayName;
    std::string Description;
    std::string ExecutablePath;
    std::string Arguments;  // what follows the quoted executable path on its command line
    // Run before the service, which does not start when it fails (Linux).
    std::string CheckArguments;
    // The account the service runs as, as the operator named it; none: the system's default. On
    // Windows that is LocalSystem, and "NT SERVICE\<name>" (a virtual account) needs no password;
    // on Linux DefaultUser, and the user is made where it is missing (never root).
    std::string User;
    std::string DefaultUser;
    // The only directories the service may write (Linux; those that do not exist are skipped).
    std::vector<std::string> WritableDirectories;
};

enum class ServiceRunState { Stopped, StartPending, StopPending, Running, Other };

// 0 when the service can be opened (it counts as installed).
std::uint32_t QueryServiceInstalled(const std::string& name);
// Registers the service to start with the system; no description is written yet.
std::uint32_t CreateServiceEntry(const ServiceRegistration& registration);
// Gives a directory (made where missing) and everything in it to the account the service runs
// as, so that what an install run as root wrote there never keeps the service from writing
// (Linux; on Windows the operator grants the account its rights).
std::uint32_t GiveToServiceAccount(const ServiceRegistration& registration,
                                   const std::string& directory);
std::uint32_t StartServiceEntry(const std::string& name);
std::uint32_t SetServiceDescription(const std::string& name, const std::string& description);
std::uint32_t DeleteServiceEntry(const std::string& name);
std::uint32_t QueryServiceRunState(const std::string& name, ServiceRunState& state);
// Sends the stop control; does not wait for the service to stop.
std::uint32_t StopServiceEntry(const std::string& name);
// Sends the running service a control of its own (ControlBackup) or the settings' change
// (ControlParamChange); does not wait for its work.
std::uint32_t SendServiceControl(const std::string& name, std::uint32_t control);
// The same control to the service's process by its id, as a service manager's reload command
// running as the service's own user may (POSIX: the signal the control arrives as; elsewhere
// there is no such command, and the code says it is not supported).
std::uint32_t SendProcessControl(std::uint32_t pid, std::uint32_t control);

// The system's text for an error code, trailing blanks, control characters and full stops
// removed, at most 256 characters.
std::string SystemErrorText(std::uint32_t code);
// What the service manager said about the last of these operations that failed on this thread
// (systemctl's own words on Linux), else the system's text for the code.
std::string ServiceErrorText(std::uint32_t code);

// Inside the service process. Controls: 1 stop, 4 interrogate, 5 shutdown, 6 settings changed.
inline constexpr std::uint32_t ControlStop = 1;
inline constexpr std::uint32_t ControlInterrogate = 4;
inline constexpr std::uint32_t ControlShutdown = 5;
// The settings changed: SIGHUP on Linux (what systemctl reload sends), PARAMCHANGE on Windows.
inline constexpr std::uint32_t ControlParamChange = 6;
// A backup of the embedded databases asked: SIGUSR1 on Linux, the first of the user-defined
// controls (128 to 255) on Windows.
inline constexpr std::uint32_t ControlBackup = 128;
inline constexpr std::uint32_t StateStopped = 1;
inline constexpr std::uint32_t StateStartPending = 2;
inline constexpr std::uint32_t StateStopPending = 3;
inline constexpr std::uint32_t StateRunning = 4;

using ServiceMainFunction = std::function<void()>;
using ControlHandler = std::function<void(std::uint32_t control)>;

// Runs the service main function on a thread of its own and returns when it has ended; fails
// at once (with the error code) when the process was not started by the service manager.
std::uint32_t RunServiceDispatcher(const std::string& name, const ServiceMainFunction& serviceMain);
// Registers the handler for the service's controls; 0 (no handle) when that fails.
std::uintptr_t RegisterControlHandler(const std::string& name, ControlHandler handler);
// Reports a state to the service manager; false when it could not.
bool ReportStatus(std::uintptr_t handle, std::uint32_t state, std::uint32_t exitCode);
// A line the manager shows beside the state (systemd's STATUS=, in `systemctl status`); the
// Windows manager has no place for one, so there it is only the logs'.
bool ReportStatusText(std::uintptr_t handle, const std::string& text);

}  // namespace rad::platform
