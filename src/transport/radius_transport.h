// The network side of the server: two UDP endpoints (1 access, 2 accounting), a receiver
// thread for each that logs, checks and queues every datagram, the analyser they feed, and the
// send path every reply leaves by.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "platform/udp.h"
#include "radius/packet.h"
#include "transport/analyser.h"
#include "transport/worker_thread.h"

namespace rad {

class RadiusTransport;

// One receiver: waits (at most ReceiverPassMs) for its endpoint's socket to become readable
// and takes every datagram waiting there in each pass.
class Receiver : public WorkerThread {
public:
    Receiver(RadiusTransport& owner, std::int32_t endpoint) : owner_(owner), endpoint_(endpoint) {}
    ~Receiver() override;

    std::int32_t Endpoint() const { return endpoint_; }
    // The bytes of the datagram last received.
    std::span<const std::uint8_t> Buffer() const { return buffer_; }

protected:
    void Execute() override;

private:
    RadiusTransport& owner_;
    std::int32_t endpoint_;
    // Exactly the largest packet: any longer datagram shows as truncated.
    std::array<std::uint8_t, MaxPacketBytes> buffer_{};
};

inline constexpr int ReceiverPassMs = 2;
// Room in the kernel for a gateway flushing its accounting after a restart.
inline constexpr int ReceiveBufferBytes = 8 * 1024 * 1024;
// Datagrams one pass takes at most before it looks at its terminate flag again.
inline constexpr int MaxDatagramsPerPass = 256;

// One UDP endpoint.
class UdpEndpoint {
public:
    UdpEndpoint(Receiver& receiver, Analyser& analyser) : receiver_(receiver), analyser_(analyser) {}
    ~UdpEndpoint() { Shutdown(); }
    // Closes the endpoint, then stops the analyser (the first endpoint to go ends it).
    void Shutdown();

    // 0 bound, -1 not: a socket that cannot be made, or an address that cannot be bound.
    std::int32_t Bind(std::uint16_t port, const std::string& ip);
    bool IsOpen() const { return open_.load(std::memory_order_acquire); }
    platform::SocketAddress LocalAddress() const { return socket_.LocalAddress(); }
    const platform::UdpSocket& Socket() const { return socket_; }
    void Send(std::span<const std::uint8_t> bytes, const platform::SocketAddress& destination);
    void Close();

private:
    platform::NetworkLibrary network_;
    Receiver& receiver_;
    Analyser& analyser_;
    platform::UdpSocket socket_;
    std::uint16_t port_ = 0;
    std::atomic<bool> open_{false};
    std::mutex sendLock_;  // a send never meets a close halfway
};

class RadiusTransport {
public:
    // Builds both endpoints (unbound), both receivers and the analyser, and starts the threads.
    explicit RadiusTransport(RequestDispatch& dispatch);
    // Endpoint 1 (and with it the analyser), then endpoint 2, then the thread objects.
    ~RadiusTransport();
    RadiusTransport(const RadiusTransport&) = delete;
    RadiusTransport& operator=(const RadiusTransport&) = delete;

    std::int32_t BindAccess(std::uint16_t port, const std::string& ip) { return endpoint1_->Bind(port, ip); }
    std::int32_t BindAccounting(std::uint16_t port, const std::string& ip) { return endpoint2_->Bind(port, ip); }

    // The only way a reply leaves: from endpoint 1, or endpoint 2 for any other number.
    void SendPacket(std::int32_t endpoint, std::span<const std::uint8_t> bytes,
                    const platform::SocketAddress& destination);
    // Logs, checks and queues one received datagram; never raises.
    void AcceptDatagram(Receiver& receiver, std::size_t length, const platform::SocketAddress& source,
                        std::uint32_t tick);

    UdpEndpoint& Endpoint(std::int32_t endpoint) { return endpoint == 1 ? *endpoint1_ : *endpoint2_; }
    Analyser& AnalyserThread() { return *analyser_; }

private:
    std::unique_ptr<Receiver> receiver1_;
    std::unique_ptr<Receiver> receiver2_;
    std::unique_ptr<Analyser> analyser_;
    std::unique_ptr<UdpEndpoint> endpoint1_;
    std::unique_ptr<UdpEndpoint> endpoint2_;
};

}  // namespace rad
