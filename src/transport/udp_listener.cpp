#include "transport/udp_listener.h"

#include "logging/process_log.h"
#include "platform/clock.h"
#include "radius/hexdump.h"
#include "transport/radius_transport.h"

namespace rad {

std::int32_t UdpListener::Bind(std::uint16_t port, const std::string& ip) {
    // A second bind replaces the socket: never under a receiver that still waits on the old one.
    StopReceiver();
    address_ = ip;
    bool bound = false;
    {
        std::lock_guard guard(sendLock_);
        // Text that is no address cannot be bound (some systems would bind the all-ones address).
        const auto address = platform::ParseIpAddress(ip);
        if (!socket_.Open(address.value_or(platform::IpAddress()))) return -1;
        receiveBuffer_ = socket_.SetReceiveBuffer(ReceiveBufferBytes);
        bound = address.has_value() && socket_.Bind({*address, port});
    }
    // Bound or not, the socket is open now; a failed start closes it with the transport.
    receiver_ = std::jthread([this](std::stop_token stop) { Receive(stop); });
    return bound ? 0 : -1;
}

void UdpListener::Receive(const std::stop_token& stop) {
    Route route;
    route.Channel = weak_from_this();
    route.Endpoint = endpoint_;
    while (!stop.stop_requested()) {
        if (!socket_.WaitReadable(ReceiverPassMs)) continue;
        for (int taken = 0; taken < MaxDatagramsPerPass && !stop.stop_requested(); ++taken) {
            const platform::ReceiveResult r = socket_.Receive(buffer_);
            if (r.Outcome == platform::ReceiveResult::Kind::NothingWaiting ||
                r.Outcome == platform::ReceiveResult::Kind::Failed) {
                break;
            }
            // Longer than any RADIUS packet may be: dropped without a word, as ever.
            if (r.Outcome == platform::ReceiveResult::Kind::Truncated) continue;
            route.Source = r.Source;
            transport_->AcceptDatagram(route, buffer_, r.Bytes, platform::TickCount());
        }
    }
}

void UdpListener::Resume(RadiusTransport& transport) {
    StopReceiver();
    transport_ = &transport;
    receiver_ = std::jthread([this](std::stop_token stop) { Receive(stop); });
}

bool UdpListener::Serves(EndpointKind endpoint, std::uint16_t port, const std::string& ip) const {
    if (endpoint != endpoint_) return false;
    const auto wanted = platform::ParseIpAddress(ip);
    const platform::SocketAddress bound = socket_.LocalAddress();
    return wanted.has_value() && bound.Port == port && bound.Port != 0 && bound.Address == *wanted;
}

void UdpListener::Send(std::span<const std::uint8_t> bytes, const platform::SocketAddress& peer) {
    if (LogLevelEnabled(LevelTrace)) WriteLog("Send to client: " + HexDump(bytes), LevelTrace);
    std::lock_guard guard(sendLock_);
    socket_.SendTo(bytes, peer);
}

void UdpListener::StopReceiver() {
    if (!receiver_.joinable()) return;
    receiver_.request_stop();
    receiver_.join();
}

void UdpListener::Close() {
    StopReceiver();
    std::lock_guard guard(sendLock_);
    socket_.Close();
}

}  // namespace rad
