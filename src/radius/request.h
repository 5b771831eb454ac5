// One received request as a value: its lane builds it once from the datagram and hands it to a
// handler, which answers with an Outcome; the lane signs and sends what that says.
// Nothing downstream reaches back into the transport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/route.h"
#include "platform/udp.h"
#include "radius/attributes.h"
#include "radius/packet.h"
#include "radius/packet_writer.h"
#include "radius/request_observer.h"

namespace rad {

struct Request {
    std::vector<std::uint8_t> Bytes;  // the datagram as received
    // The reply goes back through the channel that heard it, to its source.
    rad::Route Route;
    std::uint32_t ReceiveTick = 0;    // the millisecond tick at reception
    std::int32_t QueuePosition = 0;   // datagrams queued ahead of it in its lane
    std::int64_t DequeueClock = 0;    // microseconds when its lane took it from the queue
    // The NAS section it speaks for, by its place in the settings, as the door found it among
    // the sections its source may use; -1: none answers to what it names.
    std::int32_t NasIndex = -1;
    RadiusPacket Packet;
    AttributeStore Attributes;  // decoded in the mode of its code
    // Where a debug view collects its way; null (always, without -X) when nobody watches it.
    std::shared_ptr<RequestNotes> Notes;
};

// What a handler decided about one request.
struct Outcome {
    // The reply, its authenticator field still holding the request's; signed with Secret.
    std::optional<PacketWriter> Reply;
    std::string_view Secret;  // the NAS's, from the settings, which outlive every request
    // The reply's first attribute is a Message-Authenticator to fill before the signature.
    bool MessageAuthenticator = false;
    // The kind the QUEUE statistics line names; none: no line.
    const char* StatisticsKind = nullptr;
    // Why the request failed, logged after the reply and the statistics line.
    std::optional<std::string> Failure;
    // What was wrong with what the sender sent, logged as the sender's share of the log allows.
    std::optional<std::string> SenderLine;
    // For the per-NAS counters: the NAS it came from (empty: none known), and why it went
    // unanswered or what went wrong on the way (none: nothing did).
    std::string_view Nas;
    const char* Trouble = nullptr;
    // Its database work committed: a copy must never reach the database again, whether a reply
    // went out or not.
    bool Committed = false;
};

// What the lanes hand requests to, and what they run between them. Requests go by lanes, a
// thread each, which call at the same time: a lane's requests keep their order, and one lane
// waiting on its database holds up no other. The server's own house is kept on a timer of its own.
class RequestProcessor {
  public:
    virtual ~RequestProcessor() = default;
    // How many lanes, and which one takes a datagram of a NAS (its place in the settings, -1:
    // none answers to what it names): the lane of the NAS's database section's partition that
    // serves the datagram's subscriber. Fixed for the processor's life; any thread.
    virtual std::size_t LaneCount() const { return 1; }
    virtual std::size_t LaneOf(std::int32_t /*nasIndex*/,
                               std::span<const std::uint8_t> /*datagram*/) const {
        return 0;
    }
    // How many lanes share the queue room of this lane's database section: each has that share.
    virtual std::size_t QueueShares(std::size_t /*lane*/) const { return 1; }
    // Access-Requests, Accounting-Requests and Status-Servers of one lane taken from its queue
    // together, in arrival order; one outcome for each, in the same order.
    virtual std::vector<Outcome> HandleRequests(std::size_t lane,
                                                std::span<const Request> requests) = 0;
    // At the start of every pass of a lane's loop; true when that lane's heartbeat went out.
    virtual bool NotificationStep(std::size_t lane) = 0;
    // At every pass of the housekeeping timer (its own thread); true when the server-wide reports'
    // pace came round, once at the start and then at the heartbeat's.
    virtual bool HousekeepingStep() { return false; }
    // When a lane has had nothing to do for a while.
    virtual void Idle(std::size_t /*lane*/) {}
    // Once for each lane, after its loop has ended.
    virtual void FinalStep(std::size_t lane) = 0;
};

}  // namespace rad
