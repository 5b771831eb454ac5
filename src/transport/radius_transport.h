// The network side of the server: the listeners the settings name (each address on the access
// and on the accounting port), a receiver for each that logs, checks and queues every datagram in
// the lane its NAS goes by, and the lanes. A reply leaves by the listener that heard its request.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "logging/sender_lines.h"
#include "platform/udp.h"
#include "radius/packet.h"
#include "settings/settings.h"
#include "transport/intake.h"
#include "transport/lane.h"
#include "transport/tls_listener.h"
#include "transport/udp_listener.h"

namespace rad {

// One socket the settings ask for: an address on the access or the accounting port.
struct WantedSocket {
    EndpointKind Endpoint = EndpointKind::Access;
    std::uint16_t Port = 0;
    std::string Address;
};

// What a transport hands the next one at a reload: its listeners, bound and paused, and its reply
// cache with the NAS sections its keys are numbered by, so no port closes and no answered
// request is forgotten.
struct TransportHandover {
    std::shared_ptr<ReplyCache> Cache;
    std::vector<std::string> NasSections;  // by their numbers in the cache's keys
    std::vector<std::shared_ptr<UdpListener>> Listeners;
};

// How long a reload waits for the lanes to answer what they hold before it drops the rest (its
// copies are handled anew): a database that does not answer must not hold the new settings up.
inline constexpr std::chrono::seconds HandoverDrainLimit{5};

class RadiusTransport {
  public:
    // Builds both endpoints (unbound) and a lane for each of the processor's, and starts the
    // lanes. The settings say who may send (they and lines, where every line a sender causes
    // goes, must outlive the transport); groupBound is how many queued requests a lane hands the
    // processor at once at most; replies are kept for copies of their requests as cacheLimits
    // say (by default not at all); every lane's queue has queueLimits. A debug view, if given,
    // sees every request (it must outlive the transport); none costs a pointer test.
    RadiusTransport(const Settings& settings, SenderLines& lines, RequestProcessor& processor,
                    std::size_t groupBound = 1,
                    ReplyCacheLimits cacheLimits = {std::chrono::seconds(0)},
                    QueueLimits queueLimits = {}, RequestObserver* observer = nullptr);
    // The same at a reload, taking over what the last transport handed over: its answered
    // requests, and its listeners for ListenAll to keep.
    RadiusTransport(const Settings& settings, SenderLines& lines, RequestProcessor& processor,
                    std::size_t groupBound, ReplyCacheLimits cacheLimits, QueueLimits queueLimits,
                    TransportHandover handover, RequestObserver* observer = nullptr);
    // The access listeners, the housekeeping timer, the lanes (each runs its final step), the
    // accounting listeners.
    ~RadiusTransport();
    RadiusTransport(const RadiusTransport&) = delete;
    RadiusTransport& operator=(const RadiusTransport&) = delete;

    // A listener on the address for the access or the accounting port: 0 bound, -1 not (it is
    // kept and closed with the others).
    std::int32_t Listen(EndpointKind endpoint, std::uint16_t port, const std::string& ip);
    std::int32_t BindAccess(std::uint16_t port, const std::string& ip) {
        return Listen(EndpointKind::Access, port, ip);
    }
    std::int32_t BindAccounting(std::uint16_t port, const std::string& ip) {
        return Listen(EndpointKind::Accounting, port, ip);
    }

    // Every socket the settings ask for: a handed-over listener that serves it is kept (its
    // socket never closed), the others closed first, and the rest bound anew. The first socket that
    // cannot be bound, by its place; -1 when all are.
    std::int32_t ListenAll(const std::vector<WantedSocket>& wanted);

    // For a reload: the receivers stop, the lanes answer what they hold (within the drain limit;
    // what is left is dropped and its keys forgotten) and end, and the listeners and the reply
    // cache leave with the handover. The transport serves nothing afterwards.
    TransportHandover HandOver(std::chrono::milliseconds drainLimit = HandoverDrainLimit);

    // Logs, checks who sent it and queues one datagram that came by this route (a listener's,
    // or a connection's) and was length bytes long; never raises.
    void AcceptDatagram(const Route& route, std::span<const std::uint8_t> bytes,
                        std::size_t length, std::uint32_t tick);
    // Logs and queues one whole packet of a connection whose NAS its certificate settled; never
    // raises.
    void AcceptPacket(const Route& route, std::span<const std::uint8_t> bytes, std::int32_t nas,
                      std::uint32_t tick);

    // A TLS listener on the address and port, beside the UDP ones: 0 listening, -1 not, with why
    // where it was the certificate files.
    std::int32_t ListenTls(std::uint16_t port, const std::string& ip, std::string& error);
    const std::vector<std::unique_ptr<TlsListener>>& TlsListeners() const { return tlsListeners_; }

    // Every listener, in the order they were made.
    const std::vector<std::shared_ptr<UdpListener>>& Listeners() const { return listeners_; }
    // The first listener of an endpoint; there must be one.
    UdpListener& Listener(EndpointKind endpoint);
    std::size_t LaneCount() const { return lanes_.size(); }
    Lane& LaneAt(std::size_t lane) { return *lanes_[lane]; }

  private:
    void StartLanes(QueueLimits queueLimits);
    // What the reply cache says of it, and into its lane.
    void Queue(const Route& route, std::span<const std::uint8_t> bytes, std::int32_t nas, std::uint32_t tick);

    const Settings& settings_;
    std::size_t groupBound_;
    std::shared_ptr<ReplyCache> cache_;
    SenderLines& senderLines_;
    Intake intake_;
    RequestProcessor& processor_;
    RequestObserver* const observer_;
    Housekeeping housekeeping_;
    std::vector<std::unique_ptr<Lane>> lanes_;
    std::vector<std::shared_ptr<UdpListener>> listeners_;
    std::vector<std::shared_ptr<UdpListener>> handedOver_;
    // Not handed over at a reload: their connections end with the transport.
    std::vector<std::unique_ptr<TlsListener>> tlsListeners_;  // until ListenAll keeps or closes them
};

}  // namespace rad
