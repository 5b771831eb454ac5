// The network side of the server: two UDP endpoints (1 access, 2 accounting), a receiver
// thread for each that logs, checks and queues every datagram in the lane its NAS goes by, the
// lanes, and the send path every reply leaves by.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "logging/sender_lines.h"
#include "platform/udp.h"
#include "radius/packet.h"
#include "settings/settings.h"
#include "transport/intake.h"
#include "transport/lane.h"

namespace rad {

class RadiusTransport;

inline constexpr int ReceiverPassMs = 2;
// Room in the kernel for a gateway flushing its accounting after a restart.
inline constexpr int ReceiveBufferBytes = 8 * 1024 * 1024;
// Datagrams one pass takes at most before it looks at its stop request again.
inline constexpr int MaxDatagramsPerPass = 256;

// One UDP endpoint and its receiver: a thread that waits (at most ReceiverPassMs) for the
// socket to become readable and takes every datagram waiting there in each pass.
class UdpEndpoint {
  public:
    UdpEndpoint(RadiusTransport& transport, std::int32_t number)
        : transport_(transport), number_(number) {}
    ~UdpEndpoint() { Close(); }
    UdpEndpoint(const UdpEndpoint&) = delete;
    UdpEndpoint& operator=(const UdpEndpoint&) = delete;

    // 0 bound, -1 not: a socket that cannot be made, or an address that cannot be bound. The
    // receiver runs from the first bind on.
    std::int32_t Bind(std::uint16_t port, const std::string& ip);
    platform::SocketAddress LocalAddress() const { return socket_.LocalAddress(); }
    // The kernel receive buffer the system granted at the last bind (0: unknown).
    int ReceiveBuffer() const { return receiveBuffer_; }
    void Send(std::span<const std::uint8_t> bytes, const platform::SocketAddress& destination);
    // Stops the receiver, then closes the socket, so it never waits on a closed descriptor.
    void Close();

  private:
    void Receive(const std::stop_token& stop);
    void StopReceiver();

    platform::NetworkLibrary network_;
    RadiusTransport& transport_;
    const std::int32_t number_;
    platform::UdpSocket socket_;
    std::mutex sendLock_;  // a send never meets a close halfway
    int receiveBuffer_ = 0;
    // Exactly the largest packet: any longer datagram shows as truncated. Receiver thread only.
    std::array<std::uint8_t, MaxPacketBytes> buffer_{};
    std::jthread receiver_;
};

class RadiusTransport {
  public:
    // Builds both endpoints (unbound) and a lane for each of the processor's, and starts the
    // lanes. The settings say who may send (they and lines, where every line a sender causes
    // goes, must outlive the transport); groupBound is how many queued requests a lane hands the
    // processor at once at most; replies are kept for copies of their requests as cacheLimits
    // say (by default not at all); every lane's queue has queueLimits.
    RadiusTransport(const Settings& settings, SenderLines& lines, RequestProcessor& processor,
                    std::size_t groupBound = 1,
                    ReplyCacheLimits cacheLimits = {std::chrono::seconds(0)},
                    QueueLimits queueLimits = {});
    // Endpoint 1, the housekeeping timer, the lanes (each runs its final step), endpoint 2.
    ~RadiusTransport();
    RadiusTransport(const RadiusTransport&) = delete;
    RadiusTransport& operator=(const RadiusTransport&) = delete;

    std::int32_t BindAccess(std::uint16_t port, const std::string& ip) {
        return access_.Bind(port, ip);
    }
    std::int32_t BindAccounting(std::uint16_t port, const std::string& ip) {
        return accounting_.Bind(port, ip);
    }

    // The only way a reply leaves: from endpoint 1, or endpoint 2 for any other number.
    void SendPacket(std::int32_t endpoint, std::span<const std::uint8_t> bytes,
                    const platform::SocketAddress& destination);
    // Logs, checks who sent it and queues one received datagram; never raises.
    void AcceptDatagram(std::int32_t endpoint, std::span<const std::uint8_t> bytes,
                        std::size_t length, const platform::SocketAddress& source,
                        std::uint32_t tick);

    UdpEndpoint& Endpoint(std::int32_t endpoint) { return endpoint == 1 ? access_ : accounting_; }
    std::size_t LaneCount() const { return lanes_.size(); }
    Lane& LaneAt(std::size_t lane) { return *lanes_[lane]; }

  private:
    ReplyCache cache_;
    SenderLines& senderLines_;
    Intake intake_;
    RequestProcessor& processor_;
    Housekeeping housekeeping_;
    std::vector<std::unique_ptr<Lane>> lanes_;
    UdpEndpoint access_;
    UdpEndpoint accounting_;
};

}  // namespace rad
