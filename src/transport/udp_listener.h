// One UDP socket on one address and port, its receiver and the replies that leave by it. The
// settings name as many as they list addresses, each for both ports; a reply leaves by the
// listener that heard its request, so it comes from the address and port the NAS sent to.
#pragma once

#include <array>
#include <memory>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "common/route.h"
#include "platform/udp.h"
#include "radius/packet.h"

namespace rad {

class RadiusTransport;

inline constexpr int ReceiverPassMs = 2;
// Room in the kernel for a gateway flushing its accounting after a restart.
inline constexpr int ReceiveBufferBytes = 8 * 1024 * 1024;
// Datagrams one pass takes at most before it looks at its stop request again.
inline constexpr int MaxDatagramsPerPass = 256;

// The receiver is a thread that waits (at most ReceiverPassMs) for the socket to become
// readable and takes every datagram waiting there in each pass. Held by a shared_ptr, as the
// routes of its requests watch it.
class UdpListener final : public ReplyChannel, public std::enable_shared_from_this<UdpListener> {
  public:
    UdpListener(RadiusTransport& transport, EndpointKind endpoint)
        : transport_(&transport), endpoint_(endpoint) {}
    ~UdpListener() override { Close(); }
    UdpListener(const UdpListener&) = delete;
    UdpListener& operator=(const UdpListener&) = delete;

    // 0 bound, -1 not: a socket that cannot be made, or text that is no address of this host.
    // The receiver runs from the first bind on.
    std::int32_t Bind(std::uint16_t port, const std::string& ip);
    EndpointKind Endpoint() const { return endpoint_; }
    // The address as the settings wrote it.
    const std::string& Address() const { return address_; }
    platform::SocketAddress LocalAddress() const { return socket_.LocalAddress(); }
    // The kernel receive buffer the system granted at the last bind (0: unknown).
    int ReceiveBuffer() const { return receiveBuffer_; }
    void Send(std::span<const std::uint8_t> bytes, const platform::SocketAddress& peer) override;
    // Stops the receiver, then closes the socket, so it never waits on a closed descriptor.
    void Close();
    // At a reload: the receiver stops and the socket stays bound, so what NASes send meanwhile
    // waits in the kernel's buffer and replies still leave by it; Resume hands what it hears to
    // the next transport from then on.
    void Pause() { StopReceiver(); }
    void Resume(RadiusTransport& transport);
    // Whether it is bound to this port on this address, as the settings may write it anew.
    bool Serves(EndpointKind endpoint, std::uint16_t port, const std::string& ip) const;

  private:
    void Receive(const std::stop_token& stop);
    void StopReceiver();

    platform::NetworkLibrary network_;
    RadiusTransport* transport_;  // changed only while the receiver is stopped
    const EndpointKind endpoint_;
    std::string address_;
    platform::UdpSocket socket_;
    std::mutex sendLock_;  // a send never meets a close halfway
    int receiveBuffer_ = 0;
    // Exactly the largest packet: any longer datagram shows as truncated. Receiver thread only.
    std::array<std::uint8_t, MaxPacketBytes> buffer_{};
    std::jthread receiver_;
};

}  // namespace rad
