#include <windows.h>

#include <memory>
#include <mutex>

#include "platform/service_manager.h"

namespace rad::platform {
namespace {

// Closes a service control manager handle however the scope ends.
struct ServiceHandle {
    SC_HANDLE Handle;
    explicit ServiceHandle(SC_HANDLE h) : Handle(h) {}
    ~ServiceHandle() {
        if (Handle != nullptr) ::CloseServiceHandle(Handle);
    }
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
    explicit operator bool() const { return Handle != nullptr; }
};

// Evaluated in a return expression before the ServiceHandle destructors run, so closing the
// handles cannot overwrite the code being returned.
std::uint32_t LastError() { return static_cast<std::uint32_t>(::GetLastError()); }

// Guards the stored callables and the name. They are global because the system's callbacks are
// plain function pointers with no room for a std::function.
std::mutex CallbackLock;
ServiceMainFunction Main;
ControlHandler Handler;
std::string DispatchedName;

void WINAPI ServiceMainThunk(DWORD, LPSTR*) {
    ServiceMainFunction main;
    {
        // Copied under the lock but called after its release: a service main that registers its
        // control handler takes this same non-recursive mutex and would deadlock otherwise.
        std::lock_guard guard(CallbackLock);
        main = Main;
    }
    if (main) main();
}

void WINAPI HandlerThunk(DWORD control) {
    ControlHandler handler;
    {
        std::lock_guard guard(CallbackLock);
        handler = Handler;
    }
    if (handler) handler(control);
}

}  // namespace

// Returns 0 when the service can be opened. A non-zero result need not mean that it is absent,
// since a refused access also ends here; the code tells them apart.
std::uint32_t QueryServiceInstalled(const std::string& name) {
    ServiceHandle manager(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_QUERY_LOCK_STATUS));
    if (!manager) return LastError();
    ServiceHandle service(::OpenServiceA(manager.Handle, name.c_str(), SERVICE_QUERY_STATUS));
    return service ? 0 : LastError();
}

std::uint32_t CreateServiceEntry(const ServiceRegistration& r) {
    ServiceHandle manager(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) return LastError();
    // The quotes keep a path with blanks in one piece. Arguments is joined on without a separator,
    // so it has to bring its own leading blank: C:\My App\a.exe and " -x" give "C:\My App\a.exe"
    // -x.
    const std::string imagePath = "\"" + r.ExecutablePath + "\"" + r.Arguments;
    ServiceHandle service(::CreateServiceA(manager.Handle, r.Name.c_str(), r.DisplayName.c_str(), SERVICE_ALL_ACCESS,
                                           SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                           imagePath.c_str(), nullptr, nullptr, nullptr,
                                           r.User.empty() ? nullptr : r.User.c_str(), nullptr));
    return service ? 0 : LastError();
}

// The account's rights on the logs are the operator's to grant (LocalSystem has them already).
std::uint32_t GiveToServiceAccount(const ServiceRegistration&, const std::string&) {
    return 0;
}

// Success means that the manager accepted the start; the service may still be starting, which
// QueryServiceRunState shows as StartPending.
std::uint32_t StartServiceEntry(const std::string& name) {
    ServiceHandle manager(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) return LastError();
    ServiceHandle service(::OpenServiceA(manager.Handle, name.c_str(), SERVICE_ALL_ACCESS));
    if (!service) return LastError();
    return ::StartServiceA(service.Handle, 0, nullptr) ? 0 : LastError();
}

std::uint32_t SetServiceDescription(const std::string& name, const std::string& description) {
    HKEY key = nullptr;
    const std::string path = "SYSTEM\\CurrentControlSet\\Services\\" + name;
    // Registry functions return their error code directly, so LastError is not consulted here.
    LONG result = ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_WRITE, &key);
    if (result != ERROR_SUCCESS) return static_cast<std::uint32_t>(result);
    // The size of a REG_SZ value includes its terminating zero, hence the + 1: "abc" is written as
    // four bytes.
    result = ::RegSetValueExA(key, "Description", 0, REG_SZ, reinterpret_cast<const BYTE*>(description.c_str()),
                              static_cast<DWORD>(description.size() + 1));
    ::RegCloseKey(key);
    return static_cast<std::uint32_t>(result);
}

std::uint32_t DeleteServiceEntry(const std::string& name) {
    ServiceHandle manager(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) return LastError();
    ServiceHandle service(::OpenServiceA(manager.Handle, name.c_str(), SERVICE_ALL_ACCESS));
    if (!service) return LastError();
    // Stopped first, as the usage says; one that is not running refuses, which changes nothing.
    SERVICE_STATUS status{};
    ::ControlService(service.Handle, SERVICE_CONTROL_STOP, &status);
    return ::DeleteService(service.Handle) ? 0 : LastError();
}

// Sets state on success alone; after a non-zero return the caller's variable is unchanged. Paused
// and its pending states come back as Other.
std::uint32_t QueryServiceRunState(const std::string& name, ServiceRunState& state) {
    ServiceHandle manager(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) return LastError();
    ServiceHandle service(::OpenServiceA(manager.Handle, name.c_str(), SERVICE_ALL_ACCESS));
    if (!service) return LastError();
    SERVICE_STATUS status{};
    if (!::QueryServiceStatus(service.Handle, &status)) return LastError();
    switch (status.dwCurrentState) {
        case SERVICE_RUNNING:
            state = ServiceRunState::Running;
            break;
        case SERVICE_STOPPED:
            state = ServiceRunState::Stopped;
            break;
        case SERVICE_START_PENDING:
            state = ServiceRunState::StartPending;
            break;
        case SERVICE_STOP_PENDING:
            state = ServiceRunState::StopPending;
            break;
        default:
            state = ServiceRunState::Other;
            break;
    }
    return 0;
}

// Returns 0 once the stop request is accepted, which may be before the service has stopped. A
// service that is not running yields an error code.
std::uint32_t StopServiceEntry(const std::string& name) {
    ServiceHandle manager(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) return LastError();
    ServiceHandle service(::OpenServiceA(manager.Handle, name.c_str(), SERVICE_ALL_ACCESS));
    if (!service) return LastError();
    SERVICE_STATUS status{};
    return ::ControlService(service.Handle, SERVICE_CONTROL_STOP, &status) ? 0 : LastError();
}

std::uint32_t SendServiceControl(const std::string& name, std::uint32_t control) {
    ServiceHandle manager(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return LastError();
    // The settings' change is a control of the manager's own, with a right of its own.
    const DWORD right = control == ControlParamChange ? SERVICE_PAUSE_CONTINUE : SERVICE_USER_DEFINED_CONTROL;
    ServiceHandle service(::OpenServiceA(manager.Handle, name.c_str(), right));
    if (!service) return LastError();
    SERVICE_STATUS status{};
    return ::ControlService(service.Handle, control, &status) ? 0 : LastError();
}

std::uint32_t SendProcessControl(std::uint32_t, std::uint32_t) { return ERROR_NOT_SUPPORTED; }

std::string SystemErrorText(std::uint32_t code) {
    char buffer[257] = {};
    // Inserts are ignored because no arguments are passed for placeholders such as %1. An unknown
    // code gives n = 0 and so an empty text.
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                     buffer, 256, nullptr);
    // System messages usually end in a full stop and a line break, so "Access is denied.\r\n"
    // becomes "Access is denied". The unsigned cast keeps bytes above 127 from comparing as
    // negative and being cut off.
    std::string text(buffer, n);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.')) text.pop_back();
    return text;
}

std::uint32_t RunServiceDispatcher(const std::string& name, const ServiceMainFunction& serviceMain) {
    {
        std::lock_guard guard(CallbackLock);
        // Set before the dispatcher starts, because ServiceMainThunk reads it on another thread as
        // soon as the manager starts the service.
        Main = serviceMain;
        DispatchedName = name;
    }
    // The table wants a writable char pointer, which the const name cannot give; the global copy
    // also outlives this call. The null entry ends the table.
    SERVICE_TABLE_ENTRYA table[] = {{DispatchedName.data(), ServiceMainThunk}, {nullptr, nullptr}};
    // Blocks until the service has stopped. It fails when the process was not started by the
    // service control manager, for example from a console.
    return ::StartServiceCtrlDispatcherA(table) ? 0 : LastError();
}

std::uintptr_t RegisterControlHandler(const std::string& name, ControlHandler handler) {
    {
        std::lock_guard guard(CallbackLock);
        // Stored before the registration below, since a control may arrive as soon as that
        // succeeds. A failed registration returns 0.
        Handler = std::move(handler);
    }
    return reinterpret_cast<std::uintptr_t>(::RegisterServiceCtrlHandlerA(name.c_str(), HandlerThunk));
}

bool ReportStatus(std::uintptr_t handle, std::uint32_t state, std::uint32_t exitCode) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PARAMCHANGE;
    // A non-zero code is the service's own: the manager's recovery applies to such a stop.
    status.dwWin32ExitCode = exitCode == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    // With exitCode 3 the manager sees ERROR_SERVICE_SPECIFIC_ERROR and 3 here; with 0 it sees
    // NO_ERROR and ignores this field.
    status.dwServiceSpecificExitCode = exitCode;
    status.dwCheckPoint = 0;
    // A start opens the databases, each bounded by its own timeout, before it binds the ports.
    status.dwWaitHint = state == SERVICE_START_PENDING ? 30000 : 5000;
    return ::SetServiceStatus(reinterpret_cast<SERVICE_STATUS_HANDLE>(handle), &status) != 0;
}

// The text is dropped and success reported, so callers need no special case.
bool ReportStatusText(std::uintptr_t, const std::string&) { return true; }

std::string ServiceErrorText(std::uint32_t code) { return SystemErrorText(code); }

}  // namespace rad::platform
