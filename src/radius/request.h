// One received request as a value: the analyser builds it once from the datagram and hands it
// to a handler, which answers with an Outcome; the analyser signs and sends what that says.
// Nothing downstream reaches back into the transport.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/udp.h"
#include "radius/attributes.h"
#include "radius/packet.h"
#include "radius/packet_writer.h"

namespace rad {

struct Request {
    std::vector<std::uint8_t> Bytes;  // the datagram as received
    platform::SocketAddress Source;
    std::int32_t Endpoint = 0;       // 1 access, 2 accounting: where it came in and the reply goes out
    std::uint32_t ReceiveTick = 0;   // the millisecond tick at reception
    std::int32_t QueuePosition = 0;  // datagrams queued ahead of it
    std::int64_t DequeueClock = 0;   // microseconds when the analyser took it from the queue
    // The NAS section it speaks for, by its place in the settings, as the door found it among
    // the sections its source may use; -1: none answers to what it names.
    std::int32_t NasIndex = -1;
    RadiusPacket Packet;
    AttributeStore Attributes;  // decoded in the mode of its code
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
};

// What the analyser hands requests to, and what it runs between them.
class RequestProcessor {
public:
    virtual ~RequestProcessor() = default;
    // Access-Requests, Accounting-Requests and Status-Servers taken from the queue together, in
    // arrival order; one outcome for each, in the same order.
    virtual std::vector<Outcome> HandleRequests(std::span<const Request> requests) = 0;
    // At the start of every pass of the analyser's loop; true when a heartbeat went out.
    virtual bool NotificationStep() = 0;
    // Once, after the loop has ended.
    virtual void FinalStep() = 0;
};

}  // namespace rad
