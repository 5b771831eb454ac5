// The service manager on Linux is systemd: a unit file, systemctl for the manager's
// operations, and the readiness notifications of its notify protocol from inside the service.
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/files.h"
#include "platform/service_manager.h"

namespace rad::platform {
namespace {

// Where units live; the environment may say otherwise (a package build, the tests).
std::string UnitPath(const std::string& name) {
    const char* dir = std::getenv("RADIUS_SERVICE_UNIT_DIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/etc/systemd/system") + "/" + name + ".service";
}

// The words of the last systemctl call that failed on this thread.
thread_local std::string LastRefusal;

struct CommandResult {
    int ExitCode = -1;
    std::string Output;
};

// A program (found on PATH) with these arguments, its output read; no shell in between.
CommandResult RunProgram(std::vector<std::string> arguments) {
    CommandResult result;
    LastRefusal.clear();
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return result;
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        return result;
    }
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) result.Output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

CommandResult Systemctl(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "systemctl");
    return RunProgram(std::move(arguments));
}

std::uint32_t SystemctlCode(const CommandResult& r) {
    if (r.ExitCode == 0) return 0;
    LastRefusal = r.Output.substr(0, r.Output.find_last_not_of("\r\n") + 1);
    if (r.ExitCode == 127 || r.ExitCode < 0) return ENOENT;  // no systemctl to ask
    return r.ExitCode == 4 || r.ExitCode == 5 ? ENOENT : EIO;
}

// The notify protocol: one datagram to the socket the manager named.
bool Notify(const std::string& message) {
    const char* path = std::getenv("NOTIFY_SOCKET");
    if (path == nullptr || *path == '\0') return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(path);
    if (length >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path, length);
    if (path[0] == '@') address.sun_path[0] = '\0';  // an abstract socket
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
    const bool sent = ::sendto(fd, message.data(), message.size(), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&address), size) == static_cast<ssize_t>(message.size());
    ::close(fd);
    return sent;
}

std::mutex HandlerLock;
ControlHandler Handler;

}  // namespace

std::string ServiceErrorText(std::uint32_t code) {
    return LastRefusal.empty() ? SystemErrorText(code) : LastRefusal;
}

// A unit a package installed, where the administrator's is not: the executable can be run and
// stopped through it, but its removal is the package's.
std::string PackageUnitPath(const std::string& name) {
    const char* dir = std::getenv("RADIUS_SERVICE_UNIT_DIR");
    if (dir != nullptr && *dir != '\0') return {};
    return "/lib/systemd/system/" + name + ".service";
}

std::uint32_t QueryServiceInstalled(const std::string& name) {
    if (FileExists(UnitPath(name))) return 0;
    const std::string packaged = PackageUnitPath(name);
    return !packaged.empty() && FileExists(packaged) ? 0 : ENOENT;
}

// The account a service runs as, made as the package makes it (a system user and group, no
// shell, no home) where it is missing; false, with the refusal said, when it cannot be.
bool EnsureServiceUser(const std::string& user) {
    if (::getpwnam(user.c_str()) != nullptr) return true;
    const CommandResult r = RunProgram({"adduser", "--system", "--group", "--quiet", "--no-create-home", "--home",
                                        "/nonexistent", user});
    if (r.ExitCode == 0) return true;
    LastRefusal = "the service's user " + user + " cannot be made: " +
                  (r.ExitCode == 127 ? std::string("no adduser") : r.Output.substr(0, r.Output.find_last_not_of("\r\n") + 1));
    return false;
}

// What a UDP service with an embedded or a remote database needs of the system, and no more.
constexpr const char* Sandbox =
    "NoNewPrivileges=yes\nCapabilityBoundingSet=\nAmbientCapabilities=\n"
    "ProtectSystem=strict\nProtectHome=yes\nPrivateTmp=yes\nPrivateDevices=yes\nPrivateUsers=yes\n"
    "ProtectKernelTunables=yes\nProtectKernelModules=yes\nProtectKernelLogs=yes\nProtectControlGroups=yes\n"
    "ProtectClock=yes\nProtectHostname=yes\nProtectProc=invisible\n"
    "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX\nRestrictNamespaces=yes\nRestrictRealtime=yes\n"
    "RestrictSUIDSGID=yes\nLockPersonality=yes\nRemoveIPC=yes\n"
    "SystemCallArchitectures=native\nSystemCallFilter=@system-service\nSystemCallErrorNumber=EPERM\nUMask=0027\n";

// The service's account: the one asked for, else the default, which the environment may replace
// (the tests name one no machine has).
std::string ServiceUser(const ServiceRegistration& r) {
    if (!r.User.empty()) return r.User;
    const char* user = std::getenv("RADIUS_SERVICE_USER");
    return user != nullptr && *user != '\0' ? user : r.DefaultUser;
}

std::uint32_t CreateServiceEntry(const ServiceRegistration& registration) {
    ServiceRegistration r = registration;
    r.User = ServiceUser(registration);
    const std::string path = UnitPath(r.Name);
    if (QueryServiceInstalled(r.Name) == 0) return EEXIST;
    // Never a unit that runs as root.
    if (r.User.empty() || r.User == "root" || r.User == "0") {
        LastRefusal = "a service never runs as root";
        return EPERM;
    }
    if (!EnsureServiceUser(r.User)) return EPERM;
    {
        std::ofstream unit(path, std::ios::trunc);
        if (!unit) return errno != 0 ? static_cast<std::uint32_t>(errno) : EACCES;
        const std::string exe = "\"" + r.ExecutablePath + "\"";
        unit << "# " << r.DisplayName << "\n"
             << "[Unit]\nDescription=" << r.Description << "\nWants=network-online.target\nAfter=network-online.target\n\n"
             << "[Service]\nType=notify\nNotifyAccess=main\n";
        unit << "User=" << r.User << "\nGroup=" << r.User << "\n";
        if (!r.CheckArguments.empty()) unit << "ExecStartPre=" << exe << r.CheckArguments << "\n";
        unit << "ExecStart=" << exe << r.Arguments << "\n"
             // The service vets the settings itself and keeps serving when they are not sound; the
             // reload command waits for its word, so a refused reload fails systemctl reload.
             << "ExecReload=" << exe << " reload $MAINPID\n"
             << "Restart=on-failure\nRestartSec=5\nKillMode=mixed\n"
             // The embedded database engine keeps its lock files here rather than in a shared /tmp.
             << "RuntimeDirectory=" << r.User << "\nEnvironment=FIREBIRD_LOCK=/run/" << r.User << "\n"
             // The ports are above 1024: no capability is needed, and none is kept.
             << Sandbox;
        for (const auto& dir : r.WritableDirectories) unit << "ReadWritePaths=-" << dir << "\n";
        unit << "\n[Install]\nWantedBy=multi-user.target\n";
        if (!unit.flush()) return EIO;
    }
    // A unit the manager would not take is not left behind.
    auto failed = [&](std::uint32_t code) {
        const std::string refusal = LastRefusal;
        std::remove(path.c_str());
        Systemctl({"daemon-reload"});
        LastRefusal = refusal;
        return code;
    };
    if (const auto code = SystemctlCode(Systemctl({"daemon-reload"})); code != 0) return failed(code);
    if (const auto code = SystemctlCode(Systemctl({"enable", r.Name + ".service"})); code != 0) return failed(code);
    return 0;
}

std::uint32_t GiveToServiceAccount(const ServiceRegistration& registration,
                                   const std::string& directory) {
    const passwd* account = ::getpwnam(ServiceUser(registration).c_str());
    // Known only to a stand-in adduser (the tests'): the start would fail on the account anyway.
    if (account == nullptr) return 0;
    const uid_t uid = account->pw_uid;
    const gid_t gid = account->pw_gid;
    if (!MakeDirectory(directory)) return static_cast<std::uint32_t>(errno);
    if (::chown(directory.c_str(), uid, gid) != 0) return static_cast<std::uint32_t>(errno);
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(directory, error), end;
         !error && it != end; it.increment(error)) {
        // Never through a link: one planted below would hand its target to the service.
        if (::lchown(it->path().c_str(), uid, gid) != 0) return static_cast<std::uint32_t>(errno);
    }
    return static_cast<std::uint32_t>(error.value());
}

std::uint32_t StartServiceEntry(const std::string& name) {
    if (QueryServiceInstalled(name) != 0) return ENOENT;
    return SystemctlCode(Systemctl({"start", name + ".service"}));
}

std::uint32_t SetServiceDescription(const std::string&, const std::string&) {
    return 0;  // the unit file carries it already
}

std::uint32_t DeleteServiceEntry(const std::string& name) {
    const std::string path = UnitPath(name);
    if (!FileExists(path)) return QueryServiceInstalled(name) == 0 ? EPERM : ENOENT;
    // Stopped first, as the usage says: a removed unit's process would run on unmanaged.
    Systemctl({"stop", name + ".service"});
    Systemctl({"disable", name + ".service"});
    if (std::remove(path.c_str()) != 0) return static_cast<std::uint32_t>(errno);
    Systemctl({"daemon-reload"});
    return 0;
}

std::uint32_t QueryServiceRunState(const std::string& name, ServiceRunState& state) {
    if (QueryServiceInstalled(name) != 0) return ENOENT;
    const CommandResult r = Systemctl({"is-active", name + ".service"});
    if (r.ExitCode == 127 || r.ExitCode < 0) return ENOENT;
    const std::string word = r.Output.substr(0, r.Output.find_first_of("\r\n"));
    if (word == "active" || word == "reloading") {
        state = ServiceRunState::Running;
    } else if (word == "activating") {
        state = ServiceRunState::StartPending;
    } else if (word == "deactivating") {
        state = ServiceRunState::StopPending;
    } else if (word == "inactive" || word == "failed") {
        state = ServiceRunState::Stopped;
    } else {
        state = ServiceRunState::Other;
    }
    return 0;
}

std::uint32_t StopServiceEntry(const std::string& name) {
    return SystemctlCode(Systemctl({"stop", "--no-block", name + ".service"}));
}

namespace {

// The signal a control arrives as in the service; 0 for one that has none.
int SignalOf(std::uint32_t control) {
    return control == ControlBackup ? SIGUSR1 : control == ControlParamChange ? SIGHUP : 0;
}

}  // namespace

std::uint32_t SendServiceControl(const std::string& name, std::uint32_t control) {
    const int signal = SignalOf(control);
    if (signal == 0) return EINVAL;
    if (QueryServiceInstalled(name) != 0) return ENOENT;
    // The main process only: it is the one that takes the signal as the control.
    return SystemctlCode(Systemctl({"kill", "--kill-who=main", std::string("--signal=") + (signal == SIGUSR1 ? "SIGUSR1" : "SIGHUP"),
                                    name + ".service"}));
}

std::uint32_t SendProcessControl(std::uint32_t pid, std::uint32_t control) {
    const int signal = SignalOf(control);
    if (signal == 0 || pid == 0) return EINVAL;
    return ::kill(static_cast<pid_t>(pid), signal) == 0 ? 0 : static_cast<std::uint32_t>(errno);
}

std::string SystemErrorText(std::uint32_t code) {
    char buffer[256] = {};
    const char* text = ::strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    std::string result(text != nullptr ? text : "");
    if (result.size() > 256) result.resize(256);
    while (!result.empty() && (static_cast<unsigned char>(result.back()) <= ' ' || result.back() == '.')) {
        result.pop_back();
    }
    return result;
}

std::uint32_t RunServiceDispatcher(const std::string&, const ServiceMainFunction& serviceMain) {
    // Only the manager starts a notify service with its socket named in the environment.
    const char* notifySocket = std::getenv("NOTIFY_SOCKET");
    if (notifySocket == nullptr || *notifySocket == '\0') return ENOTCONN;

    sigset_t controls;
    sigemptyset(&controls);
    // SIGHUP and SIGUSR1 among them: left to their default action they would end the service
    // without a word.
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2}) sigaddset(&controls, s);
    pthread_sigmask(SIG_BLOCK, &controls, nullptr);
    const pthread_t dispatcher = pthread_self();
    std::thread service([&] {
        serviceMain();
        pthread_kill(dispatcher, SIGUSR2);  // the service has ended
    });
    // The manager's stop control arrives as SIGTERM, a reload as SIGHUP, a backup as SIGUSR1; all
    // are handled here, on this thread.
    while (true) {
        int signal = 0;
        if (sigwait(&controls, &signal) != 0) continue;
        if (signal == SIGUSR2) break;
        ControlHandler handler;
        {
            std::lock_guard guard(HandlerLock);
            handler = Handler;
        }
        if (handler) {
            handler(signal == SIGHUP ? ControlParamChange : signal == SIGUSR1 ? ControlBackup : ControlStop);
        }
    }
    service.join();
    return 0;
}

std::uintptr_t RegisterControlHandler(const std::string&, ControlHandler handler) {
    const char* notifySocket = std::getenv("NOTIFY_SOCKET");
    if (notifySocket == nullptr || *notifySocket == '\0') return 0;
    std::lock_guard guard(HandlerLock);
    Handler = std::move(handler);
    return 1;
}

bool ReportStatus(std::uintptr_t handle, std::uint32_t state, std::uint32_t exitCode) {
    if (handle == 0) return false;
    switch (state) {
        case StateStartPending:
            return Notify("STATUS=Starting");
        case StateRunning:
            return Notify("READY=1\nSTATUS=Running");
        case StateStopPending:
            return Notify("STOPPING=1\nSTATUS=Stopping");
        case StateStopped:
            return Notify("STATUS=Stopped\nERRNO=" + std::to_string(exitCode));
        default:
            return Notify("STATUS=State " + std::to_string(state));
    }
}

bool ReportStatusText(std::uintptr_t handle, const std::string& text) {
    return handle != 0 && Notify("STATUS=" + text);
}

}  // namespace rad::platform
