// Log-server client library: forwards each record offered by the server's process log as an
// RFC 5424 syslog message over UDP to the address of its setting, "udp://HOST:PORT" with a
// numeric IPv4 or IPv6 host. It never blocks its caller: a record that cannot be handed to the
// socket at once is declined, and the server then writes it to its log file.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#define LOGCLIENT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<int> Socket{-1};
std::atomic<int> InFlight{0};
int WorkBound = 0;
std::string HostName = "-";

// Priority of every record: facility local0, severity informational.
constexpr int Priority = 16 * 8 + 6;

int OpenSocket(std::string_view setting) {
    constexpr std::string_view scheme = "udp://";
    if (!setting.starts_with(scheme)) return -1;
    setting.remove_prefix(scheme.size());
    std::string host;
    std::string port;
    if (setting.starts_with('[')) {
        const auto close = setting.find(']');
        if (close == std::string_view::npos || close + 1 >= setting.size() ||
            setting[close + 1] != ':') {
            return -1;
        }
        host = setting.substr(1, close - 1);
        port = setting.substr(close + 2);
    } else {
        const auto colon = setting.rfind(':');
        if (colon == std::string_view::npos) return -1;
        host = setting.substr(0, colon);
        port = setting.substr(colon + 1);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;  // never a name lookup that could block
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
    int fd = ::socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Connected, so that a listener that has gone away shows up as an error of the next send.
    if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(found);
    return fd;
}

std::string Timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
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

LOGCLIENT_EXPORT unsigned char DLL_Initialize(const char* setting, int bound) {
    WorkBound = bound > 0 ? bound : 1;
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) == 0) HostName = HeaderField(name, 255);
    const int fd = OpenSocket(setting != nullptr ? setting : "");
    const int old = Socket.exchange(fd);
    if (old >= 0) ::close(old);
    return fd >= 0 ? 1 : 0;
}

LOGCLIENT_EXPORT void DLL_Finalize() {
    const int fd = Socket.exchange(-1);
    if (fd >= 0) ::close(fd);
}

LOGCLIENT_EXPORT unsigned char DLL_MessageToLogServer(double /*time*/, const char* exeName,
                                                      const char* /*moduleName*/,
                                                      const char* prefix, const char* text) {
    const int fd = Socket.load();
    if (fd < 0) return 0;
    InFlightSlot slot;
    if (!slot.Taken()) return 0;
    std::string message = "<" + std::to_string(Priority) + ">1 " + Timestamp() + " " + HostName +
                          " " + HeaderField(exeName, 48) + " " + std::to_string(::getpid()) + " " +
                          HeaderField(prefix, 32) + " - " + (text != nullptr ? text : "");
    const ssize_t sent = ::send(fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    return sent == static_cast<ssize_t>(message.size()) ? 1 : 0;
}
