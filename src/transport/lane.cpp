#include "transport/lane.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "logging/format.h"
#include "logging/process_log.h"
#include "logging/win1251.h"
#include "platform/clock.h"
#include "platform/ip_address.h"
#include "radius/authenticator.h"
#include "radius/hexdump.h"
#include "radius/message_authenticator.h"
#include "radius/packet_description.h"
#include "radius/packet_writer.h"
#include "transport/clock.h"
#include "transport/intake.h"
#include "transport/request_watch.h"

namespace rad {
namespace {

constexpr Win1251Text ParseFailed = u8"Ошибка при разборе пакета. ";
constexpr Win1251Text ChainError =
    u8"Ошибка. Общая длинна атрибутов не равна сумме длин отдельных атрибутов.";

RequestKey KeyOf(const Request& request) {
    return RequestKey::Of(request.Route, request.Bytes, request.NasIndex);
}

SchedulerLimits SchedulerLimitsOf(const QueueLimits& limits) {
    SchedulerLimits scheduler;
    scheduler.Datagrams = limits.Datagrams;
    scheduler.Bytes = limits.Bytes;
    return scheduler;
}

// The handler's opening line: how long since the datagram left the queue.
void LogTiming(const char* format, const Request& request) {
    if (!LogLevelEnabled(LevelTrace)) return;
    WriteLog(FormatText(format, static_cast<long long>(MicrosecondClock() - request.DequeueClock)),
             LevelTrace);
}

// Integers and addresses of the wrong size were taken as absent: one line per request, as the
// sender's share of the log allows, so a NAS that sends them is found without the trace.
void SayMalformed(SenderLines& lines, const Request& request) {
    const MalformedAttributes& malformed = request.Attributes.Malformed();
    if (malformed.Count == 0 || !lines.Allow(request.Route.Source.Address)) return;
    std::string line =
        Format("Request from %s: %s of value length %llu, not %llu, taken as absent",
               platform::AddressText(request.Route.Source.Address).c_str(),
               AttributeNameByCode(malformed.FirstCode).c_str(),
               static_cast<unsigned long long>(malformed.FirstLength),
               static_cast<unsigned long long>(malformed.FirstExpected));
    if (malformed.Count > 1) {
        line += Format(" (%llu attributes of the wrong size in all)",
                       static_cast<unsigned long long>(malformed.Count));
    }
    WriteLog(line, LevelError);
}

}  // namespace

Lane::Lane(std::size_t lane, RequestProcessor& processor, std::size_t groupBound, ReplyCache& cache,
           SenderLines& senderLines, Intake& intake, QueueLimits limits, RequestObserver* observer)
    : lane_(lane),
      processor_(processor),
      groupBound_(std::max<std::size_t>(groupBound, 1)),
      cache_(cache),
      senderLines_(senderLines),
      intake_(intake),
      observer_(observer),
      limits_(limits),
      queue_(SchedulerLimitsOf(limits)) {}

void Lane::Start() {
    if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

void Lane::Stop() {
    if (!thread_.joinable()) return;
    RequestStop();
    thread_.join();
}

void Lane::ForgetQueued() {
    auto queue = queue_.Lock();
    while (auto record = queue->Waiting.Take()) {
        cache_.Forget(RequestKey::Of(record->Route, record->Data, record->NasIndex));
    }
    queueLength_.store(0, std::memory_order_relaxed);
}

bool Lane::EnqueueDatagram(const Route& route, std::span<const std::uint8_t> bytes,
                           std::uint32_t receiveTick, std::int32_t nasIndex,
                           std::shared_ptr<RequestNotes> notes) {
    try {
        QueuedDatagram record;
        record.Data.assign(bytes.begin(), bytes.end());
        record.Route = route;
        record.ReceiveTick = receiveTick;
        record.NasIndex = nasIndex;
        record.Notes = std::move(notes);
        Scheduler::Admission admission;
        {
            auto queue = queue_.Lock();
            admission = queue->Waiting.Push(std::move(record));
            queueLength_.store(static_cast<std::int32_t>(queue->Waiting.Size()),
                               std::memory_order_relaxed);
        }
        if (admission.Queued) queueSemaphore_.release();
        // Dropped unread to make room: their copies are looked at anew.
        for (const QueuedDatagram& gone : admission.Evicted) {
            cache_.Forget(RequestKey::Of(gone.Route, gone.Data, gone.NasIndex));
            if (gone.Notes)
                FinishDropped(*observer_, *gone.Notes, "dropped from its lane's queue to make room");
        }
        return admission.Queued;
    } catch (...) {
        // Out of memory: this datagram is lost, the receiver goes on.
        return false;
    }
}

void Lane::HandleQueued() {
    std::vector<Request> requests;
    // The first datagram's count was taken by the wait. With one request at a time the last group
    // was one, and nothing waits: the single request's path stays as short as it was.
    const auto gatherUntil =
        std::chrono::steady_clock::now() + std::chrono::microseconds(LaneGatherMicroseconds);
    do {
        if (auto request = TakeRequest()) requests.push_back(std::move(*request));
    } while (requests.size() < groupBound_ &&
             (queueSemaphore_.try_acquire() ||
              (requests.size() < lastGroup_ && LookForDatagram(gatherUntil))));
    if (requests.empty()) return;
    lastGroup_ = requests.size();
    std::vector<Outcome> outcomes;
    try {
        outcomes = processor_.HandleRequests(lane_, requests);
    } catch (...) {
        // The processor says what committed in the outcomes it returns; without any, none of
        // them is answered and their retransmissions are handled anew.
        for (const Request& r : requests) {
            cache_.Forget(KeyOf(r));
            if (r.Notes) FinishDropped(*observer_, *r.Notes, "its group failed (the error follows)");
        }
        throw;
    }
    for (std::size_t i = 0; i < requests.size(); ++i) {
        Outcome none;
        Answer(requests[i], i < outcomes.size() ? outcomes[i] : none);
    }
}

std::optional<Request> Lane::TakeRequest() {
    Request request;
    request.DequeueClock = MicrosecondClock();
    std::optional<QueuedDatagram> record;
    {
        auto queue = queue_.Lock();
        record = queue->Waiting.Take();
        queueLength_.store(static_cast<std::int32_t>(queue->Waiting.Size()),
                           std::memory_order_relaxed);
    }
    // A count of a datagram dropped since for room: nothing to take.
    if (!record) return std::nullopt;
    request.Bytes = std::move(record->Data);
    request.Route = std::move(record->Route);
    request.ReceiveTick = record->ReceiveTick;
    request.QueuePosition = record->QueuePosition;
    request.NasIndex = record->NasIndex;
    request.Notes = std::move(record->Notes);
    // What is not handled leaves no mark: a copy of it is looked at anew.
    const auto drop = [&](const char* why) {
        cache_.Forget(KeyOf(request));
        if (request.Notes) FinishDropped(*observer_, *request.Notes, why);
        return std::nullopt;
    };
    if (!ParseRequest(request.Bytes, request.Packet)) {
        senderLines_.Write(request.Route.Source.Address, ChainError.Str());
        return drop("its attributes do not add up to its length");
    }
    // By code alone, whichever endpoint received it.
    if (request.Packet.Code == CodeAccessRequest) {
        // Its NAS has given up on it: answering now would reserve balance for a call already
        // refused. Accounting is recorded however late.
        const auto waited = std::chrono::milliseconds(platform::TickCount() - request.ReceiveTick);
        if (limits_.AccessWait.count() > 0 && waited > limits_.AccessWait) {
            ++queue_.Lock()->StaleAccessDrops;
            return drop("queued longer than AccessWaitLimit");
        }
        LogTiming("befor Access_Request_Code Time: %lld", request);
        request.Attributes.CollectAttributes(request.Packet, CollectMode::AccessMode);
    } else if (request.Packet.Code == CodeAccountingRequest) {
        LogTiming("befor Accounting_Request_Code Time: %lld", request);
        request.Attributes.CollectAttributes(request.Packet, CollectMode::AccountingMode);
    } else if (request.Packet.Code == CodeStatusServer) {
        request.Attributes.CollectAttributes(request.Packet, CollectMode::AccessMode);
    } else {
        return drop("a code this server does not answer");
    }
    SayMalformed(senderLines_, request);
    return request;
}

void Lane::Answer(const Request& request, Outcome& outcome) {
    const RequestKey key = KeyOf(request);
    std::vector<std::uint8_t> packet;
    if (outcome.Reply) packet = outcome.Reply->Take();
    if (!packet.empty() && !AppendProxyStates(request.Packet.Attributes, packet)) {
        // Handled, but its reply cannot go out: its copies are dropped as answered, never
        // handled again, which would repeat what the database did for it.
        packet.clear();
        cache_.Answered(key, packet, outcome.Nas);
        senderLines_.Write(
            request.Route.Source.Address,
            Format("Reply to request %d not sent: with the request's Proxy-State attributes it "
                   "would be "
                   "longer than %d bytes",
                   static_cast<int>(request.Packet.Identifier), static_cast<int>(MaxPacketBytes)));
    } else if (packet.empty()) {
        // What the database recorded stays answered, without bytes to send again: a copy of it is
        // dropped. What it did not may be handled anew.
        if (outcome.Committed) {
            cache_.Answered(key, packet, outcome.Nas);
        } else {
            cache_.Forget(key);
        }
    } else {
        // The Message-Authenticator covers the reply with the request's authenticator in place,
        // and the Response Authenticator covers the Message-Authenticator.
        if (outcome.MessageAuthenticator) SignMessageAuthenticator(md5_, packet, outcome.Secret);
        SignResponse(md5_, packet, outcome.Secret);
        if (LogLevelEnabled(LevelTrace)) {
            WriteLog("client digest=" + HexDump(request.Packet.Authenticator), LevelTrace);
            WriteLog("digest=" + HexDump(std::span(packet).subspan(4, 16)), LevelTrace);
            WriteLog("Pack to RADIUS-client: " + HexDump(packet), LevelTrace);
            WriteLog("Reply to " + SourceText(request.Route.Source) + ": " + DescribePacket(packet), LevelTrace);
        }
        // Kept before it goes out, so a copy arriving the moment after gets it too.
        cache_.Answered(key, packet, outcome.Nas);
        request.Route.Reply(packet);
    }
    if (request.Notes) {
        if (outcome.Failure) request.Notes->Add("error: " + *outcome.Failure);
        if (!packet.empty()) {
            FinishAnswered(*observer_, *request.Notes, packet, request.Route.Source);
        } else {
            FinishDropped(*observer_, *request.Notes,
                          outcome.Trouble != nullptr ? outcome.Trouble : "none decided on");
        }
    }
    if (outcome.StatisticsKind != nullptr) LogStatistics(request, outcome.StatisticsKind);
    if (outcome.SenderLine) senderLines_.Write(request.Route.Source.Address, *outcome.SenderLine);
    if (outcome.Failure)
        senderLines_.Write(request.Route.Source.Address, ParseFailed.Str() + *outcome.Failure);
}

void Lane::LogQueueDrops() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastQueueReport_ < QueueReportInterval) return;
    std::map<std::int32_t, std::uint64_t> full;
    std::uint64_t stale = 0;
    {
        auto queue = queue_.Lock();
        full = queue->Waiting.TakeDrops();
        stale = std::exchange(queue->StaleAccessDrops, 0);
    }
    if (full.empty() && stale == 0) return;
    lastQueueReport_ = now;
    if (!full.empty()) {
        // The NAS that lost the most first; a report names ten at most.
        constexpr std::size_t MaxNamed = 10;
        std::vector<std::pair<std::int32_t, std::uint64_t>> byNas(full.begin(), full.end());
        std::stable_sort(byNas.begin(), byNas.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        std::uint64_t total = 0;
        std::string names;
        for (std::size_t i = 0; i < byNas.size(); ++i) {
            total += byNas[i].second;
            if (i < MaxNamed) {
                names += Format("%s%s: %llu", i == 0 ? "" : ", ",
                                intake_.NasLabel(byNas[i].first).c_str(),
                                static_cast<unsigned long long>(byNas[i].second));
            }
        }
        if (byNas.size() > MaxNamed)
            names +=
                Format(" and %llu more", static_cast<unsigned long long>(byNas.size() - MaxNamed));
        WriteLog(Format("Queue full (%llu datagrams, %llu bytes at most): %llu datagrams dropped "
                        "unread, from %s",
                        static_cast<unsigned long long>(limits_.Datagrams),
                        static_cast<unsigned long long>(limits_.Bytes),
                        static_cast<unsigned long long>(total), names.c_str()),
                 LevelError);
    }
    if (stale > 0) {
        WriteLog(Format("%llu Access-Requests dropped unanswered: queued longer than %lld s",
                        static_cast<unsigned long long>(stale),
                        static_cast<long long>(limits_.AccessWait.count())),
                 LevelError);
    }
}

void Lane::LogStatistics(const Request& request, const char* kind) const {
    if (!LogLevelEnabled(LevelQueue)) return;
    const auto sinceReception =
        static_cast<std::int32_t>(platform::TickCount() - request.ReceiveTick);
    WriteLog(Format("%-5d %-20s %-12d %-12d %-12d", request.Packet.Identifier, kind, sinceReception,
                    request.QueuePosition, QueueLength()),
             LevelQueue);
}

bool Lane::WaitForDatagram() {
    // A busy NAS's next request tends to follow a reply within microseconds; looking for it a
    // short while before sleeping spares a wake-up, which costs tens of microseconds (more on a
    // virtual machine) and cools the caches the next database call needs.
    return LookForDatagram(std::chrono::steady_clock::now() +
                           std::chrono::microseconds(LaneSpinMicroseconds)) ||
           queueSemaphore_.try_acquire_for(std::chrono::milliseconds(LaneIdlePassMs));
}

bool Lane::LookForDatagram(std::chrono::steady_clock::time_point until) {
    do {
        if (queueSemaphore_.try_acquire()) return true;
        std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < until);
    return queueSemaphore_.try_acquire();
}

void Lane::Run(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
        try {
            processor_.NotificationStep(lane_);
            // The drop report looks at its counters once a second, not once a request.
            if (const auto now = std::chrono::steady_clock::now();
                now - lastHousekeeping_ >= HousekeepingInterval) {
                lastHousekeeping_ = now;
                LogQueueDrops();
            }
            if (!WaitForDatagram()) {
                processor_.Idle(lane_);
                continue;
            }
            HandleQueued();
        } catch (const std::exception& e) {
            WriteLog(ParseFailed.Str() + e.what(), LevelError);
        } catch (...) {
            WriteLog(ParseFailed.Str() + "unknown error", LevelError);
        }
    }
    try {
        processor_.FinalStep(lane_);
    } catch (...) {
        // The thread ends all the same.
    }
}

}  // namespace rad
