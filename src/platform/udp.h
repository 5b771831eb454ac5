// A UDP socket of either family with the few operations the transport needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/ip_address.h"

namespace rad::platform {

// An address and a port in host order.
struct SocketAddress {
    IpAddress Address;
    std::uint16_t Port = 0;

    friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

struct ReceiveResult {
    enum class Kind { Datagram, Truncated, NothingWaiting, Failed };
    Kind Outcome = Kind::Failed;
    std::size_t Bytes = 0;
    SocketAddress Source;
};

// Starts and ends the system's socket library around each user (a no-op where none is needed).
class NetworkLibrary {
  public:
    NetworkLibrary();
    ~NetworkLibrary();
    NetworkLibrary(const NetworkLibrary&) = delete;
    NetworkLibrary& operator=(const NetworkLibrary&) = delete;
};

class UdpSocket {
  public:
    UdpSocket() = default;
    ~UdpSocket() { Close(); }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // A non-blocking datagram socket of the family that binds this address: IPv4 for an IPv4
    // address, IPv6 otherwise. One on "::" hears both families (IPV6_V6ONLY off, which Linux
    // leaves to a system setting and Windows has on), so IPv4 peers arrive as mapped addresses;
    // one on another IPv6 address hears IPv6 alone, so a list may also name IPv4 addresses.
    bool Open(const IpAddress& local = {});
    bool Bind(const SocketAddress& local);
    // Asks for a kernel receive buffer of this size (as far as the system grants it), so a
    // burst waits there instead of being dropped; what it granted, in the same measure (0:
    // unknown).
    int SetReceiveBuffer(int bytes);
    bool IsOpen() const { return handle_ >= 0; }
    // The address the system bound it to (the port it chose for port 0).
    SocketAddress LocalAddress() const;

    // Waits at most timeoutMs for a datagram to be waiting.
    bool WaitReadable(int timeoutMs) const;
    // The same for any of several sockets.
    static bool WaitAnyReadable(std::span<const UdpSocket* const> sockets, int timeoutMs);
    // Takes one waiting datagram without waiting; a datagram larger than the buffer is
    // reported as truncated.
    ReceiveResult Receive(std::span<std::uint8_t> buffer) const;
    bool SendTo(std::span<const std::uint8_t> bytes, const SocketAddress& destination) const;
    void Close();

  private:
    std::intptr_t handle_ = -1;
    bool v6_ = false;  // an IPv6 socket: IPv4 peers are written as mapped addresses
};

}  // namespace rad::platform
