#include "transport/radius_transport.h"

#include "logging/format.h"
#include "logging/process_log.h"
#include "logging/win1251.h"
#include "platform/clock.h"
#include "radius/hexdump.h"
#include "radius/packet_writer.h"

namespace rad {
namespace {

constexpr Win1251Text WrongLength = u8"Ошибка. Не верная длина пакета: %d (должна быть от %d до %d).";
constexpr Win1251Text LengthMismatch =
    u8"Ошибка. Длинна пакета (%d) не совпала с длинной, указанной в самом пакете (%d).";

}  // namespace

Receiver::~Receiver() {
    Terminate();
    WaitFor();
}

void Receiver::Execute() {
    while (!Terminated()) {
        UdpEndpoint& endpoint = owner_.Endpoint(endpoint_);
        if (!endpoint.IsOpen()) {
            platform::SleepMilliseconds(ReceiverPassMs);
            continue;
        }
        const platform::UdpSocket& socket = endpoint.Socket();
        if (!socket.WaitReadable(ReceiverPassMs)) continue;
        for (int taken = 0; taken < MaxDatagramsPerPass && !Terminated(); ++taken) {
            const platform::ReceiveResult r = socket.Receive(buffer_);
            if (r.Outcome == platform::ReceiveResult::Kind::NothingWaiting ||
                r.Outcome == platform::ReceiveResult::Kind::Failed) {
                break;
            }
            // Longer than any RADIUS packet may be: dropped without a word, as ever.
            if (r.Outcome == platform::ReceiveResult::Kind::Truncated) continue;
            owner_.AcceptDatagram(*this, r.Bytes, r.Source, platform::TickCount());
        }
    }
}

void UdpEndpoint::Shutdown() {
    Close();
    analyser_.Terminate();
    analyser_.WaitFor();
}

std::int32_t UdpEndpoint::Bind(std::uint16_t port, const std::string& ip) {
    port_ = port;
    std::lock_guard guard(sendLock_);
    if (!socket_.Open()) return -1;
    socket_.SetReceiveBuffer(ReceiveBufferBytes);
    // Text that is no address cannot be bound (some systems would bind the all-ones address).
    const auto address = TryParseDottedAddress(ip);
    const bool bound = address.has_value() && socket_.Bind({*address, port});
    // Bound or not, the socket is open now; a failed start closes it with the owner.
    open_.store(true, std::memory_order_release);
    return bound ? 0 : -1;
}

void UdpEndpoint::Send(std::span<const std::uint8_t> bytes, const platform::SocketAddress& destination) {
    std::lock_guard guard(sendLock_);
    socket_.SendTo(bytes, destination);
}

void UdpEndpoint::Close() {
    // The receiver stops before the socket goes, so it never waits on a closed descriptor.
    receiver_.Terminate();
    receiver_.WaitFor();
    open_.store(false, std::memory_order_release);
    std::lock_guard guard(sendLock_);
    socket_.Close();
}

RadiusTransport::RadiusTransport(RequestDispatch& dispatch) {
    receiver1_ = std::make_unique<Receiver>(*this, 1);
    receiver2_ = std::make_unique<Receiver>(*this, 2);
    analyser_ = std::make_unique<Analyser>(*this, dispatch);
    endpoint1_ = std::make_unique<UdpEndpoint>(*receiver1_, *analyser_);
    endpoint2_ = std::make_unique<UdpEndpoint>(*receiver2_, *analyser_);
    receiver1_->Start();
    receiver2_->Start();
    analyser_->Start();
}

RadiusTransport::~RadiusTransport() {
    // Everything stops while every object is still in place: the analyser may still send, and
    // the receivers still look at their endpoints, until each has ended.
    endpoint1_->Shutdown();
    endpoint2_->Shutdown();
    endpoint1_.reset();
    endpoint2_.reset();
    receiver1_.reset();
    receiver2_.reset();
    analyser_.reset();
}

void RadiusTransport::SendPacket(std::int32_t endpoint, std::span<const std::uint8_t> bytes,
                              const platform::SocketAddress& destination) {
    if (LogLevelEnabled(LevelTrace)) WriteLog("Send to client: " + HexDump(bytes), LevelTrace);
    Endpoint(endpoint).Send(bytes, destination);
}

void RadiusTransport::AcceptDatagram(Receiver& receiver, std::size_t length, const platform::SocketAddress& source,
                                  std::uint32_t tick) {
    try {
        const std::span<const std::uint8_t> bytes = receiver.Buffer().first(std::min(length, MaxPacketBytes));
        if (LogLevelEnabled(LevelTrace)) {
            WriteLog("", LevelTrace);
            WriteLog("", LevelTrace);
            WriteLog(Format("NEW Request. Size=%d\r\nHEX Dump: ", static_cast<int>(length)) + HexDump(bytes),
                     LevelTrace);
        }
        if (length > MaxPacketBytes || length < HeaderBytes) {
            WriteLog(FormatText(WrongLength.CStr(), static_cast<int>(length), static_cast<int>(HeaderBytes),
                                static_cast<int>(MaxPacketBytes)),
                     LevelError);
            return;
        }
        const std::uint16_t declared = ReadUint16(&bytes[2]);
        if (declared != length) {
            WriteLog(FormatText(LengthMismatch.CStr(), static_cast<int>(length), static_cast<int>(declared)),
                     LevelError);
            return;
        }
        analyser_->EnqueueDatagram(receiver.Endpoint(), bytes, tick, source, static_cast<std::uint16_t>(length));
    } catch (...) {
        // The intake never stops a receiver.
    }
}

}  // namespace rad
