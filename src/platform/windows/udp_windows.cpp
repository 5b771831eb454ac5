#include <mswsock.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <vector>

#include "platform/udp.h"

namespace rad::platform {
namespace {

sockaddr_in ToSockaddr(const SocketAddress& a) {
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_port = htons(a.Port);
    s.sin_addr.s_addr = htonl(a.Address);
    return s;
}

SocketAddress FromSockaddr(const sockaddr_in& s) {
    return {ntohl(s.sin_addr.s_addr), ntohs(s.sin_port)};
}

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

bool UdpSocket::Open() {
    Close();
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return false;
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    // A port-unreachable answer to an earlier send must not show up as an error of a receive.
    BOOL reportReset = FALSE;
    DWORD returned = 0;
    ::WSAIoctl(s, SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0, &returned,
               nullptr, nullptr);
    handle_ = static_cast<std::intptr_t>(s);
    return true;
}

bool UdpSocket::Bind(const SocketAddress& local) {
    if (handle_ < 0) return false;
    const sockaddr_in address = ToSockaddr(local);
    return ::bind(Handle(handle_), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
           0;
}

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

SocketAddress UdpSocket::LocalAddress() const {
    sockaddr_in address{};
    int length = sizeof address;
    if (handle_ < 0 ||
        ::getsockname(Handle(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    return FromSockaddr(address);
}

bool UdpSocket::WaitReadable(int timeoutMs) const {
    if (handle_ < 0) return false;
    WSAPOLLFD p{Handle(handle_), POLLRDNORM, 0};
    return ::WSAPoll(&p, 1, timeoutMs) > 0 && (p.revents & POLLRDNORM) != 0;
}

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
    sockaddr_in source{};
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
        if (result.Outcome == ReceiveResult::Kind::Truncated) result.Source = FromSockaddr(source);
        return result;
    }
    result.Outcome = ReceiveResult::Kind::Datagram;
    result.Bytes = static_cast<std::size_t>(n);
    result.Source = FromSockaddr(source);
    return result;
}

bool UdpSocket::SendTo(std::span<const std::uint8_t> bytes,
                       const SocketAddress& destination) const {
    if (handle_ < 0) return false;
    const sockaddr_in address = ToSockaddr(destination);
    return ::sendto(Handle(handle_), reinterpret_cast<const char*>(bytes.data()),
                    static_cast<int>(bytes.size()), 0, reinterpret_cast<const sockaddr*>(&address),
                    sizeof address) == static_cast<int>(bytes.size());
}

void UdpSocket::Close() {
    if (handle_ < 0) return;
    ::closesocket(Handle(handle_));
    handle_ = -1;
}

}  // namespace rad::platform
