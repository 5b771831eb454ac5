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
#include "transport/udp_listener.h"

namespace rad {

// One socket the settings ask for: an address on the access (1) or the accounting (2) port.
struct ListenSpec {
    std::int32_t Endpoint = 1;
    std::uint16_t Port = 0;
    std::string Address;
};

// What a transport hands the next one at a reload: its listeners, bound and paused, and its reply
// cache with the NAS sections its keys are numbered by, so no port closes and no answered
// request is forgotten.
struct TransportHandover {
    std::shared_ptr<ReplyCache> Cache;
    std::vector<std::string> NasSections;  // by their numbers in the cache's keys
    std::vector<std::unique_ptr<UdpListener>> Listeners;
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

    // A listener on the address for the access port (endpoint 1) or the accounting port
    // (endpoint 2): 0 bound, -1 not (it is kept and closed with the others).
    std::int32_t Listen(std::int32_t endpoint, std::uint16_t port, const std::string& ip);
    std::int32_t BindAccess(std::uint16_t port, const std::string& ip) {
        return Listen(1, port, ip);
    }
    std::int32_t BindAccounting(std::uint16_t port, const std::string& ip) {
        return Listen(2, port, ip);
    }

    // Every socket the settings ask for: a handed-over listener that serves it is kept (its
    // socket never closed), the others closed first, and the rest bound anew. The first spec that
    // cannot be bound, by its place; -1 when all are.
    std::int32_t ListenAll(const std::vector<ListenSpec>& specs);

    // For a reload: the receivers stop, the lanes answer what they hold (within the drain limit;
    // what is left is dropped and its keys forgotten) and end, and the listeners and the reply
    // cache leave with the handover. The transport serves nothing afterwards.
    TransportHandover HandOver(std::chrono::milliseconds drainLimit = HandoverDrainLimit);

    // Logs, checks who sent it and queues one datagram a listener heard; never raises.
    void AcceptDatagram(UdpListener& listener, std::span<const std::uint8_t> bytes,
                        std::size_t length, const platform::SocketAddress& source,
                        std::uint32_t tick);

    // Every listener, in the order they were made.
    const std::vector<std::unique_ptr<UdpListener>>& Listeners() const { return listeners_; }
    // The first listener of an endpoint (1 access, 2 accounting); there must be one.
    UdpListener& Listener(std::int32_t endpoint);
    std::size_t LaneCount() const { return lanes_.size(); }
    Lane& LaneAt(std::size_t lane) { return *lanes_[lane]; }

  private:
    void StartLanes(QueueLimits queueLimits);

    const Settings& settings_;
    std::size_t groupBound_;
    std::shared_ptr<ReplyCache> cache_;
    SenderLines& senderLines_;
    Intake intake_;
    RequestProcessor& processor_;
    RequestObserver* const observer_;
    Housekeeping housekeeping_;
    std::vector<std::unique_ptr<Lane>> lanes_;
    std::vector<std::unique_ptr<UdpListener>> listeners_;
    std::vector<std::unique_ptr<UdpListener>> handedOver_;  // until ListenAll keeps or closes them
};

}  // namespace rad
