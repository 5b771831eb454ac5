#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/socket_address_conversion.h"
#include "platform/udp.h"

namespace rad::platform {

NetworkLibrary::NetworkLibrary() = default;
NetworkLibrary::~NetworkLibrary() = default;

bool UdpSocket::Open(const IpAddress& local) {
    Close();
    const bool v6 = !local.IsV4();
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return false;
    if (v6) {
        const int only = local.IsUnspecified() ? 0 : 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    }
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    handle_ = fd;
    v6_ = v6;
    return true;
}

bool UdpSocket::Bind(const SocketAddress& local) {
    if (handle_ < 0) return false;
    const SystemAddress address = ToSystemAddress(local, v6_);
    return address.Length != 0 &&
           ::bind(static_cast<int>(handle_), address.Pointer(), address.Length) == 0;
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
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (handle_ < 0 || ::getsockname(static_cast<int>(handle_),
                                     reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return {};
    }
    return FromSystemAddress(address);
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
    sockaddr_storage source{};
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
    result.Source = FromSystemAddress(source);
    return result;
}

bool UdpSocket::SendTo(std::span<const std::uint8_t> bytes,
                       const SocketAddress& destination) const {
    if (handle_ < 0) return false;
    const SystemAddress address = ToSystemAddress(destination, v6_);
    if (address.Length == 0) return false;
    return ::sendto(static_cast<int>(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL,
                    address.Pointer(), address.Length) == static_cast<ssize_t>(bytes.size());
}

void UdpSocket::Close() {
    if (handle_ < 0) return;
    ::close(static_cast<int>(handle_));
    handle_ = -1;
}

}  // namespace rad::platform
