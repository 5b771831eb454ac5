#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

NetworkLibrary::NetworkLibrary() = default;
NetworkLibrary::~NetworkLibrary() = default;

bool UdpSocket::Open() {
    Close();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return false;
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    handle_ = fd;
    return true;
}

bool UdpSocket::Bind(const SocketAddress& local) {
    if (handle_ < 0) return false;
    const sockaddr_in address = ToSockaddr(local);
    return ::bind(static_cast<int>(handle_), reinterpret_cast<const sockaddr*>(&address),
                  sizeof address) == 0;
}

int UdpSocket::SetReceiveBuffer(int bytes) {
    if (handle_ < 0) return 0;
    // Beyond the system's ordinary limit only where we may; otherwise as much as it allows.
    if (::setsockopt(static_cast<int>(handle_), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) !=
        0) {
        ::setsockopt(static_cast<int>(handle_), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }
    int granted = 0;
    socklen_t length = sizeof granted;
    if (::getsockopt(static_cast<int>(handle_), SOL_SOCKET, SO_RCVBUF, &granted, &length) != 0)
        return 0;
    // Linux reports twice what it grants, the other half being its own bookkeeping.
    return granted / 2;
}

SocketAddress UdpSocket::LocalAddress() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (handle_ < 0 || ::getsockname(static_cast<int>(handle_),
                                     reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return {};
    }
    return FromSockaddr(address);
}

bool UdpSocket::WaitReadable(int timeoutMs) const {
    if (handle_ < 0) return false;
    pollfd p{static_cast<int>(handle_), POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN) != 0;
}

bool UdpSocket::WaitAnyReadable(std::span<const UdpSocket* const> sockets, int timeoutMs) {
    std::vector<pollfd> fds;
    fds.reserve(sockets.size());
    for (const UdpSocket* s : sockets) {
        if (s->handle_ >= 0) fds.push_back({static_cast<int>(s->handle_), POLLIN, 0});
    }
    return !fds.empty() && ::poll(fds.data(), fds.size(), timeoutMs) > 0;
}

ReceiveResult UdpSocket::Receive(std::span<std::uint8_t> buffer) const {
    ReceiveResult result;
    if (handle_ < 0) return result;
    sockaddr_in source{};
    iovec vector{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_name = &source;
    message.msg_namelen = sizeof source;
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    const ssize_t n = ::recvmsg(static_cast<int>(handle_), &message, MSG_DONTWAIT);
    if (n < 0) {
        result.Outcome = errno == EAGAIN || errno == EWOULDBLOCK
                             ? ReceiveResult::Kind::NothingWaiting
                             : ReceiveResult::Kind::Failed;
        return result;
    }
    result.Outcome = (message.msg_flags & MSG_TRUNC) != 0 ? ReceiveResult::Kind::Truncated
                                                          : ReceiveResult::Kind::Datagram;
    result.Bytes = static_cast<std::size_t>(n);
    result.Source = FromSockaddr(source);
    return result;
}

bool UdpSocket::SendTo(std::span<const std::uint8_t> bytes,
                       const SocketAddress& destination) const {
    if (handle_ < 0) return false;
    const sockaddr_in address = ToSockaddr(destination);
    return ::sendto(static_cast<int>(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&address),
                    sizeof address) == static_cast<ssize_t>(bytes.size());
}

void UdpSocket::Close() {
    if (handle_ < 0) return;
    ::close(static_cast<int>(handle_));
    handle_ = -1;
}

}  // namespace rad::platform
