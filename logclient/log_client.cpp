// Log-server client library: forwards each record offered by the server's process log as an
// RFC 5424 syslog message over UDP to the address of its setting, "udp://HOST:PORT" with a
// numeric IPv4 or IPv6 host. It never blocks its caller: a record that cannot be handed to the
// socket at once is declined, and the server then writes it to its log file.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
using SocketHandle = SOCKET;
#define LOGCLIENT_EXPORT extern "C" __declspec(dllexport)
#define LOGCLIENT_CALL __stdcall
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>
using SocketHandle = int;
#define LOGCLIENT_EXPORT extern "C" __attribute__((visibility("default")))
#define LOGCLIENT_CALL
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace {

#ifdef _WIN32
constexpr SocketHandle NoSocket = INVALID_SOCKET;
void CloseSocket(SocketHandle s) { ::closesocket(s); }
int ProcessId() { return static_cast<int>(::GetCurrentProcessId()); }
void UtcTime(std::time_t t, std::tm& out) { ::gmtime_s(&out, &t); }
bool NonBlocking(SocketHandle s) {
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}
#else
constexpr SocketHandle NoSocket = -1;
void CloseSocket(SocketHandle s) { ::close(s); }
int ProcessId() { return static_cast<int>(::getpid()); }
void UtcTime(std::time_t t, std::tm& out) { ::gmtime_r(&t, &out); }
bool NonBlocking(SocketHandle) { return true; }  // opened non-blocking already
#endif

std::atomic<SocketHandle> Socket{NoSocket};
std::atomic<int> InFlight{0};
int WorkBound = 0;
std::string HostName = "-";

// Priority of every record: facility local0, severity informational.
constexpr int Priority = 16 * 8 + 6;

SocketHandle OpenSocket(std::string_view setting) {
    constexpr std::string_view scheme = "udp://";
    if (!setting.starts_with(scheme)) return NoSocket;
    setting.remove_prefix(scheme.size());
    std::string host;
    std::string port;
    if (setting.starts_with('[')) {
        const auto close = setting.find(']');
        if (close == std::string_view::npos || close + 1 >= setting.size() ||
            setting[close + 1] != ':') {
            return NoSocket;
        }
        host = setting.substr(1, close - 1);
        port = setting.substr(close + 2);
    } else {
        const auto colon = setting.rfind(':');
        if (colon == std::string_view::npos) return NoSocket;
        host = setting.substr(0, colon);
        port = setting.substr(colon + 1);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;  // never a name lookup that could block
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return NoSocket;
#ifdef _WIN32
    SocketHandle fd = ::socket(found->ai_family, SOCK_DGRAM, 0);
#else
    SocketHandle fd = ::socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
#endif
    // Connected, so that a listener that has gone away shows up as an error of the next send.
    if (fd != NoSocket &&
        (!NonBlocking(fd) || ::connect(fd, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0)) {
        CloseSocket(fd);
        fd = NoSocket;
    }
    ::freeaddrinfo(found);
    return fd;
}

std::string Timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    std::tm utc{};
    UtcTime(seconds, utc);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms.count()));
    return buffer;
}

// RFC 5424 header fields are printable ASCII without blanks, "-" when empty.
std::string HeaderField(const char* text, std::size_t maxLength) {
    std::string field;
    for (const char* p = text; p != nullptr && *p != '\0' && field.size() < maxLength; ++p) {
        if (*p > ' ' && *p < 127) field += *p;
    }
    return field.empty() ? "-" : field;
}

class InFlightSlot {
public:
    InFlightSlot() : taken_(InFlight.fetch_add(1) < WorkBound) {}
    ~InFlightSlot() { InFlight.fetch_sub(1); }
    bool Taken() const { return taken_; }

private:
    bool taken_;
};

}  // namespace

LOGCLIENT_EXPORT unsigned char LOGCLIENT_CALL DLL_Initialize(const char* setting, int bound) {
#ifdef _WIN32
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
#endif
    WorkBound = bound > 0 ? bound : 1;
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) == 0) HostName = HeaderField(name, 255);
    const SocketHandle fd = OpenSocket(setting != nullptr ? setting : "");
    const SocketHandle old = Socket.exchange(fd);
    if (old != NoSocket) CloseSocket(old);
    return fd != NoSocket ? 1 : 0;
}

LOGCLIENT_EXPORT void LOGCLIENT_CALL DLL_Finalize() {
    const SocketHandle fd = Socket.exchange(NoSocket);
    if (fd != NoSocket) CloseSocket(fd);
#ifdef _WIN32
    ::WSACleanup();
#endif
}

LOGCLIENT_EXPORT unsigned char LOGCLIENT_CALL DLL_MessageToLogServer(double /*time*/, const char* exeName,
                                                                     const char* /*moduleName*/, const char* prefix,
                                                                     const char* text) {
    const SocketHandle fd = Socket.load();
    if (fd == NoSocket) return 0;
    InFlightSlot slot;
    if (!slot.Taken()) return 0;
    std::string message = "<" + std::to_string(Priority) + ">1 " + Timestamp() + " " + HostName +
                          " " + HeaderField(exeName, 48) + " " + std::to_string(ProcessId()) + " " +
                          HeaderField(prefix, 32) + " - " + (text != nullptr ? text : "");
#ifdef _WIN32
    const auto sent = ::send(fd, message.data(), static_cast<int>(message.size()), 0);
#else
    const auto sent = ::send(fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
#endif
    return sent >= 0 && static_cast<std::size_t>(sent) == message.size() ? 1 : 0;
}
