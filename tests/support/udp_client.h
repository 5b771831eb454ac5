// A UDP peer on loopback for tests: sends datagrams and waits (bounded) for answers.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/udp.h"

namespace rad::test {

inline constexpr std::uint32_t Loopback = 0x7F000001;
inline constexpr platform::IpAddress Ipv6Loopback =
    platform::IpAddress::V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});

class UdpClient {
  public:
    // Sends from this loopback address (any of 127.0.0.0/8 is this host's), on a port of the
    // system's choosing, to 127.0.0.1.
    explicit UdpClient(std::uint32_t local = Loopback)
        : UdpClient(platform::IpAddress::V4(local)) {}
    // From ::1 to ::1, or as above for an IPv4 address.
    explicit UdpClient(const platform::IpAddress& local);
    void Send(const std::vector<std::uint8_t>& bytes, std::uint16_t port);
    // The next datagram within timeoutMs, with the address it came from.
    std::optional<std::vector<std::uint8_t>> Receive(int timeoutMs,
                                                     platform::SocketAddress* from = nullptr);
    // The port the system chose for it (after the first Send).
    std::uint16_t LocalPort() const { return socket_.LocalAddress().Port; }

  private:
    platform::NetworkLibrary network_;
    platform::UdpSocket socket_;
    platform::IpAddress to_;
};

// Polls condition every few milliseconds for at most timeoutMs.
template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs = 5000);

}  // namespace rad::test

#include <chrono>
#include <thread>

namespace rad::test {

template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace rad::test
