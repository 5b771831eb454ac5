/*
 * Wraps a non-blocking Winsock UDP socket for IPv4 or IPv6. A NetworkLibrary object has to exist
 * while sockets are in use, since it starts and ends Winsock. Open creates the socket and fixes
 * its address family in v6_, which Bind and SendTo then use to convert addresses; the wait methods
 * tell when Receive is worth calling. A negative handle_ marks a closed socket, on which
 * operations fail without calling Winsock.
 */
#include <mswsock.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <vector>

#include "platform/socket_address_conversion.h"
#include "platform/udp.h"

namespace rad::platform {
namespace {

SOCKET Handle(std::intptr_t h) {
    return static_cast<SOCKET>(h);
}

}  // namespace

NetworkLibrary::NetworkLibrary() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 0), &data);
}

NetworkLibrary::~NetworkLibrary() {
    ::WSACleanup();
}

bool UdpSocket::Open(const IpAddress& local) {
    // Reopening must not leak the earlier socket; if creation then fails, the object stays closed.
    Close();
    const bool v6 = !local.IsV4();
    const SOCKET s = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return false;
    if (v6) {
        // The unspecified address "::" also takes IPv4 traffic through mapped addresses; a
        // specific IPv6 address takes IPv6 alone.
        const DWORD only = local.IsUnspecified() ? 0 : 1;
        ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&only),
                     sizeof only);
    }
    // A datagram can be gone between a wait and the read; Receive then returns NothingWaiting
    // instead of blocking.
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    // A port-unreachable answer to an earlier send must not show up as an error of a receive.
    BOOL reportReset = FALSE;
    DWORD returned = 0;
    ::WSAIoctl(s, SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0, &returned,
               nullptr, nullptr);
    handle_ = static_cast<std::intptr_t>(s);
    v6_ = v6;
    return true;
}

bool UdpSocket::Bind(const SocketAddress& local) {
    if (handle_ < 0) return false;
    const SystemAddress address = ToSystemAddress(local, v6_);
    return address.Length != 0 && ::bind(Handle(handle_), address.Pointer(), address.Length) == 0;
}

// Returns the size read back from the system, which may differ from the one asked for; 0 means
// failure.
int UdpSocket::SetReceiveBuffer(int bytes) {
    if (handle_ < 0) return 0;
    ::setsockopt(Handle(handle_), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes),
                 sizeof bytes);
    int granted = 0;
    int length = sizeof granted;
    if (::getsockopt(Handle(handle_), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&granted),
                     &length) != 0) {
        return 0;
    }
    return granted;
}

// After a bind to port 0 this tells the port the system chose.
SocketAddress UdpSocket::LocalAddress() const {
    sockaddr_storage address{};
    int length = sizeof address;
    if (handle_ < 0 ||
        ::getsockname(Handle(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    return FromSystemAddress(address);
}

bool UdpSocket::WaitReadable(int timeoutMs) const {
    if (handle_ < 0) return false;
    WSAPOLLFD p{Handle(handle_), POLLRDNORM, 0};
    // WSAPoll also counts error events, so a positive result alone does not mean data.
    return ::WSAPoll(&p, 1, timeoutMs) > 0 && (p.revents & POLLRDNORM) != 0;
}

// Does not tell which socket is ready, and an error event counts too, so the caller has to try
// them. With no open socket it returns false at once, without waiting out the timeout.
bool UdpSocket::WaitAnyReadable(std::span<const UdpSocket* const> sockets, int timeoutMs) {
    std::vector<WSAPOLLFD> fds;
    for (const UdpSocket* s : sockets) {
        if (s->handle_ >= 0) fds.push_back({Handle(s->handle_), POLLRDNORM, 0});
    }
    return !fds.empty() && ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs) > 0;
}

ReceiveResult UdpSocket::Receive(std::span<std::uint8_t> buffer) const {
    ReceiveResult result;
    if (handle_ < 0) return result;
    sockaddr_storage source{};
    int length = sizeof source;
    const int n = ::recvfrom(Handle(handle_), reinterpret_cast<char*>(buffer.data()),
                             static_cast<int>(buffer.size()), 0,
                             reinterpret_cast<sockaddr*>(&source), &length);
    if (n == SOCKET_ERROR) {
        const int error = ::WSAGetLastError();
        // Winsock reports a datagram larger than the buffer as an error of its own.
        result.Outcome = error == WSAEMSGSIZE      ? ReceiveResult::Kind::Truncated
                         : error == WSAEWOULDBLOCK ? ReceiveResult::Kind::NothingWaiting
                                                   : ReceiveResult::Kind::Failed;
        // Winsock has filled in the sender even though the datagram was cut, so the caller can
        // still name it.
        if (result.Outcome == ReceiveResult::Kind::Truncated)
            result.Source = FromSystemAddress(source);
        return result;
    }
    result.Outcome = ReceiveResult::Kind::Datagram;
    result.Bytes = static_cast<std::size_t>(n);
    result.Source = FromSystemAddress(source);
    return result;
}

bool UdpSocket::SendTo(std::span<const std::uint8_t> bytes,
                       const SocketAddress& destination) const {
    if (handle_ < 0) return false;
    const SystemAddress address = ToSystemAddress(destination, v6_);
    if (address.Length == 0) return false;
    return ::sendto(Handle(handle_), reinterpret_cast<const char*>(bytes.data()),
                    static_cast<int>(bytes.size()), 0, address.Pointer(),
                    address.Length) == static_cast<int>(bytes.size());
}

void UdpSocket::Close() {
    if (handle_ < 0) return;
    ::closesocket(Handle(handle_));
    // Makes a second Close harmless.
    handle_ = -1;
}

}  // namespace rad::platform
