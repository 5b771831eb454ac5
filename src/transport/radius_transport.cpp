#include "transport/radius_transport.h"

#include <algorithm>

#include "logging/format.h"
#include "logging/process_log.h"
#include "logging/win1251.h"
#include "platform/clock.h"
#include "radius/hexdump.h"
#include "radius/packet_writer.h"

namespace rad {
namespace {

constexpr Win1251Text WrongLength =
    u8"Ошибка. Не верная длина пакета: %d (должна быть от %d до %d).";
constexpr Win1251Text LengthMismatch =
    u8"Ошибка. Длинна пакета (%d) не совпала с длинной, указанной в самом пакете (%d).";

}  // namespace

std::int32_t UdpEndpoint::Bind(std::uint16_t port, const std::string& ip) {
    // A second bind replaces the socket: never under a receiver that still waits on the old one.
    StopReceiver();
    bool bound = false;
    {
        std::lock_guard guard(sendLock_);
        if (!socket_.Open()) return -1;
        receiveBuffer_ = socket_.SetReceiveBuffer(ReceiveBufferBytes);
        // Text that is no address cannot be bound (some systems would bind the all-ones address).
        const auto address = TryParseDottedAddress(ip);
        bound = address.has_value() && socket_.Bind({*address, port});
    }
    // Bound or not, the socket is open now; a failed start closes it with the transport.
    receiver_ = std::jthread([this](std::stop_token stop) { Receive(stop); });
    return bound ? 0 : -1;
}

void UdpEndpoint::Receive(const std::stop_token& stop) {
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
            transport_.AcceptDatagram(number_, buffer_, r.Bytes, r.Source, platform::TickCount());
        }
    }
}

void UdpEndpoint::Send(std::span<const std::uint8_t> bytes,
                       const platform::SocketAddress& destination) {
    std::lock_guard guard(sendLock_);
    socket_.SendTo(bytes, destination);
}

void UdpEndpoint::StopReceiver() {
    if (!receiver_.joinable()) return;
    receiver_.request_stop();
    receiver_.join();
}

void UdpEndpoint::Close() {
    StopReceiver();
    std::lock_guard guard(sendLock_);
    socket_.Close();
}

RadiusTransport::RadiusTransport(const Settings& settings, SenderLines& lines,
                                 RequestProcessor& processor, std::size_t groupBound,
                                 ReplyCacheLimits cacheLimits, QueueLimits queueLimits)
    : cache_(cacheLimits),
      senderLines_(lines),
      intake_(settings, lines),
      processor_(processor),
      housekeeping_(processor, cache_, lines, intake_),
      access_(*this, 1),
      accounting_(*this, 2) {
    const std::size_t count = std::max<std::size_t>(processor.LaneCount(), 1);
    for (std::size_t lane = 0; lane < count; ++lane) {
        // The partitions of a database section share its room.
        const std::size_t shares = std::max<std::size_t>(processor.QueueShares(lane), 1);
        QueueLimits limits = queueLimits;
        limits.Datagrams = std::max<std::size_t>(limits.Datagrams / shares, 1);
        limits.Bytes = std::max<std::size_t>(limits.Bytes / shares, 1);
        lanes_.push_back(std::make_unique<Lane>(lane, *this, processor, groupBound, cache_, lines,
                                                intake_, limits));
    }
    for (auto& lane : lanes_) lane->Start();
    housekeeping_.Start();
}

RadiusTransport::~RadiusTransport() {
    // Endpoint 1, then the lanes (which may still answer on endpoint 2 until they have ended),
    // then endpoint 2. Every lane is asked before any is waited for, so they end together.
    access_.Close();
    housekeeping_.Stop();
    for (auto& lane : lanes_) lane->RequestStop();
    for (auto& lane : lanes_) lane->Stop();
    accounting_.Close();
}

void RadiusTransport::SendPacket(std::int32_t endpoint, std::span<const std::uint8_t> bytes,
                                 const platform::SocketAddress& destination) {
    if (LogLevelEnabled(LevelTrace)) WriteLog("Send to client: " + HexDump(bytes), LevelTrace);
    Endpoint(endpoint).Send(bytes, destination);
}

void RadiusTransport::AcceptDatagram(std::int32_t endpoint, std::span<const std::uint8_t> buffer,
                                     std::size_t length, const platform::SocketAddress& source,
                                     std::uint32_t tick) {
    try {
        const std::span<const std::uint8_t> bytes =
            buffer.first(std::min<std::size_t>({length, MaxPacketBytes, buffer.size()}));
        // Before the trace: a stranger's datagram would cost more bytes of log than it carries,
        // on the disk the billing database shares. What the door drops is said by its limiter.
        if (!intake_.Admits(source, bytes)) return;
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
        const std::int32_t nas = intake_.NasOf(source, bytes);
        const RequestKey key = RequestKey::Of(source, endpoint, bytes, nas);
        // A Status-Server changes nothing and is answered anew each time: it takes no place in
        // the cache that the NAS's requests need.
        const bool tracked = bytes[0] != CodeStatusServer;
        if (tracked) {
            ReplyCache::Admission admission = cache_.Admit(key, source.Address);
            switch (admission.State) {
                case ReplyCache::Seen::Answered:
                    if (admission.Reply.empty()) {
                        WriteLog("Duplicate request: dropped, its reply is no longer kept",
                                 LevelTrace);
                    } else {
                        WriteLog("Duplicate request: answered again with the reply it had",
                                 LevelTrace);
                        SendPacket(endpoint, admission.Reply, source);
                    }
                    return;
                case ReplyCache::Seen::InProgress:
                    WriteLog("Duplicate request: dropped, the first copy is still being handled",
                             LevelTrace);
                    return;
                case ReplyCache::Seen::ShareFull:
                    WriteLog("Request dropped: the reply cache's share of its NAS is full",
                             LevelTrace);
                    return;
                case ReplyCache::Seen::New:
                    break;
            }
        }
        const std::size_t lane = std::min(processor_.LaneOf(nas, bytes), lanes_.size() - 1);
        if (!lanes_[lane]->EnqueueDatagram(endpoint, bytes, tick, source, nas) && tracked)
            cache_.Forget(key);
    } catch (...) {
        // The intake never stops a receiver.
    }
}

}  // namespace rad
