#include "transport/radius_transport.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <thread>

#include "logging/format.h"
#include "logging/process_log.h"
#include "logging/win1251.h"
#include "platform/clock.h"
#include "radius/hexdump.h"
#include "radius/packet_writer.h"
#include "transport/request_watch.h"

namespace rad {
namespace {

constexpr Win1251Text WrongLength =
    u8"Ошибка. Не верная длина пакета: %d (должна быть от %d до %d).";
constexpr Win1251Text LengthMismatch =
    u8"Ошибка. Длинна пакета (%d) не совпала с длинной, указанной в самом пакете (%d).";

}  // namespace

RadiusTransport::RadiusTransport(const Settings& settings, SenderLines& lines,
                                 RequestProcessor& processor, std::size_t groupBound,
                                 ReplyCacheLimits cacheLimits, QueueLimits queueLimits,
                                 RequestObserver* observer)
    : settings_(settings),
      groupBound_(groupBound),
      cache_(std::make_shared<ReplyCache>(cacheLimits)),
      senderLines_(lines),
      intake_(settings, lines),
      processor_(processor),
      observer_(observer),
      housekeeping_(processor, *cache_, lines, intake_) {
    StartLanes(queueLimits);
}

RadiusTransport::RadiusTransport(const Settings& settings, SenderLines& lines,
                                 RequestProcessor& processor, std::size_t groupBound,
                                 ReplyCacheLimits cacheLimits, QueueLimits queueLimits,
                                 TransportHandover handover, RequestObserver* observer)
    : RadiusTransport(settings, lines, processor, groupBound, cacheLimits, queueLimits, observer) {
    // Nothing reaches the lanes before ListenAll: what was answered is in the cache by then.
    handedOver_ = std::move(handover.Listeners);
    // A NAS section is the one of the same name (the n-th of that name, should names repeat).
    std::vector<std::int32_t> renumbered(handover.NasSections.size(), -1);
    std::map<std::string, std::vector<std::int32_t>> byName;
    for (std::size_t i = settings.Nas.size(); i-- > 0;) byName[settings.Nas[i].Section].push_back(static_cast<std::int32_t>(i));
    for (std::size_t old = 0; old < handover.NasSections.size(); ++old) {
        auto found = byName.find(handover.NasSections[old]);
        if (found == byName.end() || found->second.empty()) continue;
        renumbered[old] = found->second.back();
        found->second.pop_back();
    }
    if (handover.Cache) cache_->TakeOver(*handover.Cache, renumbered);
}

void RadiusTransport::StartLanes(QueueLimits queueLimits) {
    const std::size_t count = std::max<std::size_t>(processor_.LaneCount(), 1);
    for (std::size_t lane = 0; lane < count; ++lane) {
        // The partitions of a database section share its room.
        const std::size_t shares = std::max<std::size_t>(processor_.QueueShares(lane), 1);
        QueueLimits limits = queueLimits;
        limits.Datagrams = std::max<std::size_t>(limits.Datagrams / shares, 1);
        limits.Bytes = std::max<std::size_t>(limits.Bytes / shares, 1);
        lanes_.push_back(
            std::make_unique<Lane>(lane, processor_, groupBound_, *cache_, senderLines_, intake_, limits, observer_));
    }
    for (auto& lane : lanes_) lane->Start();
    housekeeping_.Start();
}

RadiusTransport::~RadiusTransport() {
    // The access listeners, then the lanes (which may still answer on the accounting port until
    // they have ended), then the accounting listeners. Every lane is asked before any is waited
    // for, so they end together. The listeners themselves go last: the lanes' routes name them.
    for (auto& listener : tlsListeners_) listener->Close();
    for (auto& listener : listeners_) {
        if (listener->Endpoint() == EndpointKind::Access) listener->Close();
    }
    housekeeping_.Stop();
    for (auto& lane : lanes_) lane->RequestStop();
    for (auto& lane : lanes_) lane->Stop();
    for (auto& listener : listeners_) listener->Close();
}

std::int32_t RadiusTransport::Listen(EndpointKind endpoint, std::uint16_t port,
                                     const std::string& ip) {
    const auto kept = std::find_if(handedOver_.begin(), handedOver_.end(),
                                   [&](const auto& listener) { return listener->Serves(endpoint, port, ip); });
    if (kept != handedOver_.end()) {
        listeners_.push_back(std::move(*kept));
        handedOver_.erase(kept);
        listeners_.back()->Resume(*this);
        return 0;
    }
    listeners_.push_back(std::make_shared<UdpListener>(*this, endpoint));
    return listeners_.back()->Bind(port, ip);
}

std::int32_t RadiusTransport::ListenAll(const std::vector<WantedSocket>& wanted) {
    // Those no longer asked for go first: one may hold a port a new listener needs.
    std::erase_if(handedOver_, [&](const auto& listener) {
        return std::none_of(wanted.begin(), wanted.end(), [&](const WantedSocket& socket) {
            return listener->Serves(socket.Endpoint, socket.Port, socket.Address);
        });
    });
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (Listen(wanted[i].Endpoint, wanted[i].Port, wanted[i].Address) == -1) return static_cast<std::int32_t>(i);
    }
    handedOver_.clear();
    return -1;
}

TransportHandover RadiusTransport::HandOver(std::chrono::milliseconds drainLimit) {
    // The next transport listens anew; a TLS NAS connects again.
    for (auto& listener : tlsListeners_) listener->Close();
    for (auto& listener : listeners_) listener->Pause();
    // Nothing new arrives now; what the lanes hold they answer by the listeners, still bound.
    const auto until = std::chrono::steady_clock::now() + drainLimit;
    const auto queued = [this] {
        return std::any_of(lanes_.begin(), lanes_.end(), [](const auto& lane) { return lane->QueueLength() > 0; });
    };
    while (queued() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    housekeeping_.Stop();
    // Each lane ends after the group in its hands is committed and answered.
    for (auto& lane : lanes_) lane->RequestStop();
    for (auto& lane : lanes_) lane->Stop();
    for (auto& lane : lanes_) lane->ForgetQueued();
    TransportHandover handover;
    handover.Cache = cache_;
    for (const NasEntry& nas : settings_.Nas) handover.NasSections.push_back(nas.Section);
    handover.Listeners = std::move(listeners_);
    listeners_.clear();
    for (auto& listener : handedOver_) handover.Listeners.push_back(std::move(listener));
    handedOver_.clear();
    return handover;
}

std::int32_t RadiusTransport::ListenTls(std::uint16_t port, const std::string& ip, std::string& error) {
    tlsListeners_.push_back(std::make_unique<TlsListener>(*this, settings_, senderLines_));
    return tlsListeners_.back()->Listen(port, ip, error);
}

UdpListener& RadiusTransport::Listener(EndpointKind endpoint) {
    for (auto& listener : listeners_) {
        if (listener->Endpoint() == endpoint) return *listener;
    }
    throw std::logic_error("no listener for that endpoint");
}

void RadiusTransport::AcceptDatagram(const Route& route, std::span<const std::uint8_t> buffer,
                                     std::size_t length, std::uint32_t tick) {
    const platform::SocketAddress& source = route.Source;
    try {
        const std::span<const std::uint8_t> bytes =
            buffer.first(std::min<std::size_t>({length, MaxPacketBytes, buffer.size()}));
        // Before the trace: a stranger's datagram would cost more bytes of log than it carries,
        // on the disk the billing database shares. What the door drops is said by its limiter.
        if (!intake_.Admits(source, bytes)) {
            if (observer_ != nullptr) ShowStranger(*observer_, route);
            return;
        }
        if (LogLevelEnabled(LevelTrace)) {
            WriteLog("", LevelTrace);
            WriteLog("", LevelTrace);
            WriteLog(Format("NEW Request. Size=%d\r\nHEX Dump: ", static_cast<int>(length)) +
                         HexDumpHidingPasswords(bytes),
                     LevelTrace);
        }
        if (length > MaxPacketBytes || length < HeaderBytes) {
            senderLines_.Write(
                source.Address,
                FormatText(WrongLength.CStr(), static_cast<int>(length),
                           static_cast<int>(HeaderBytes), static_cast<int>(MaxPacketBytes)));
            return;
        }
        const std::uint16_t declared = ReadUint16(&bytes[2]);
        if (declared != length) {
            senderLines_.Write(source.Address,
                               FormatText(LengthMismatch.CStr(), static_cast<int>(length),
                                          static_cast<int>(declared)));
            return;
        }
        Queue(route, bytes, intake_.NasOf(source, bytes), tick);
    } catch (...) {
        // The intake never stops a receiver.
    }
}

void RadiusTransport::AcceptPacket(const Route& route, std::span<const std::uint8_t> bytes, std::int32_t nas,
                                   std::uint32_t tick) {
    try {
        if (LogLevelEnabled(LevelTrace)) {
            WriteLog("", LevelTrace);
            WriteLog("", LevelTrace);
            WriteLog(Format("NEW Request. Size=%d\r\nHEX Dump: ", static_cast<int>(bytes.size())) +
                         HexDumpHidingPasswords(bytes),
                     LevelTrace);
        }
        Queue(route, bytes, nas, tick);
    } catch (...) {
        // Nor a connection.
    }
}

void RadiusTransport::Queue(const Route& route, std::span<const std::uint8_t> bytes, std::int32_t nas,
                            std::uint32_t tick) {
    const platform::SocketAddress& source = route.Source;
    {
        // Once per request, what a dispute asks first: who sent it, where to, and which NAS it is.
        if (LogLevelEnabled(LevelTrace)) {
            const char* to = route.Endpoint == EndpointKind::Access       ? "the access port"
                             : route.Endpoint == EndpointKind::Accounting ? "the accounting port"
                                                                          : "the TLS port";
            WriteLog("Request from " + SourceText(source) + " to " + to + ", " + intake_.NasSectionText(nas),
                     LevelTrace);
        }
        std::shared_ptr<RequestNotes> notes;
        if (observer_ != nullptr)
            notes = WatchAtDoor(*observer_, route, bytes, settings_.NasAt(nas), intake_.NasSectionText(nas));
        const RequestKey key = RequestKey::Of(route, bytes, nas);
        // A Status-Server changes nothing and is answered anew each time: it takes no place in
        // the cache that the NAS's requests need.
        const bool tracked = bytes[0] != CodeStatusServer;
        if (tracked) {
            ReplyCache::Admission admission = cache_->Admit(key, source.Address);
            switch (admission.State) {
                case ReplyCache::Seen::Answered:
                    if (admission.Reply.empty()) {
                        WriteLog("Duplicate request: dropped, its reply is no longer kept",
                                 LevelTrace);
                        if (notes)
                            FinishDropped(*observer_, *notes,
                                          "a copy of a request answered, its reply no longer kept");
                    } else {
                        WriteLog("Duplicate request: answered again with the reply it had",
                                 LevelTrace);
                        route.Reply(admission.Reply);
                        if (notes) FinishAnswered(*observer_, *notes, admission.Reply, source);
                    }
                    return;
                case ReplyCache::Seen::InProgress:
                    WriteLog("Duplicate request: dropped, the first copy is still being handled",
                             LevelTrace);
                    if (notes)
                        FinishDropped(*observer_, *notes, "a copy of a request still being handled");
                    return;
                case ReplyCache::Seen::ShareFull:
                    WriteLog("Request dropped: the reply cache's share of its NAS is full",
                             LevelTrace);
                    if (notes)
                        FinishDropped(*observer_, *notes, "the reply cache's share of its NAS is full");
                    return;
                case ReplyCache::Seen::New:
                    break;
            }
        }
        const std::size_t lane = std::min(processor_.LaneOf(nas, bytes), lanes_.size() - 1);
        // The lane holds the notes once it has queued it.
        const std::shared_ptr<RequestNotes> watched = notes;
        if (!lanes_[lane]->EnqueueDatagram(route, bytes, tick, nas, std::move(notes))) {
            if (tracked) cache_->Forget(key);
            if (watched) FinishDropped(*observer_, *watched, "its lane's queue is full");
        }
    }
}

}  // namespace rad
