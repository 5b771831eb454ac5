#include "transport/tls_listener.h"

#include <algorithm>
#include <array>

#include "logging/format.h"
#include "logging/process_log.h"
#include "platform/clock.h"
#include "radius/hexdump.h"
#include "radius/packet.h"
#include "transport/intake.h"
#include "transport/radius_transport.h"
#include "transport/stream_framing.h"

namespace rad {
namespace {

// How long an accept or a read waits before its thread looks at its stop request again.
constexpr int TlsPassMs = 100;

// A connection as the routes of its requests see it: a reply goes out on it while it is open.
class TlsChannel final : public ReplyChannel {
  public:
    explicit TlsChannel(std::unique_ptr<platform::TlsConnection> connection) : connection_(std::move(connection)) {}
    void Send(std::span<const std::uint8_t> bytes, const platform::SocketAddress&) override {
        if (LogLevelEnabled(LevelTrace)) WriteLog("Send to client: " + HexDump(bytes), LevelTrace);
        connection_->Send(bytes);
    }
    platform::TlsConnection& Connection() { return *connection_; }

  private:
    const std::unique_ptr<platform::TlsConnection> connection_;
};

}  // namespace

struct TlsListener::Connection {
    std::shared_ptr<TlsChannel> Channel;
    platform::IpAddress Source;
    std::atomic<bool> Done{false};
    std::jthread Thread;  // last: it ends before the rest goes
};

bool CertificateNameMatches(const std::vector<std::string>& names, const std::string& wanted) {
    return wanted.empty() || std::find(names.begin(), names.end(), wanted) != names.end();
}

TlsListener::TlsListener(RadiusTransport& transport, const Settings& settings, SenderLines& lines, TlsLimits limits)
    : transport_(transport), settings_(settings), lines_(lines), limits_(limits) {}

TlsListener::~TlsListener() { Close(); }

std::int32_t TlsListener::Listen(std::uint16_t port, const std::string& ip, std::string& error) {
    Close();
    server_ = platform::TlsServer::Create(
        {settings_.TlsCertificate, settings_.TlsPrivateKey, settings_.TlsCAFile, settings_.TlsCRLFile}, error);
    if (!server_) return -1;
    const auto address = platform::ParseIpAddress(ip);
    if (!address || !server_->Listen({*address, port})) return -1;
    acceptor_ = std::jthread([this](std::stop_token stop) { Accept(stop); });
    return 0;
}

platform::SocketAddress TlsListener::LocalAddress() const {
    return server_ ? server_->LocalAddress() : platform::SocketAddress{};
}

std::size_t TlsListener::Connections() const {
    std::lock_guard guard(lock_);
    return connections_.size();
}

void TlsListener::Accept(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
        Reap();
        std::unique_ptr<platform::TlsConnection> accepted = server_->Accept(TlsPassMs);
        if (!accepted) continue;
        const platform::SocketAddress peer = accepted->Peer();
        std::lock_guard guard(lock_);
        std::size_t& fromSource = bySource_[peer.Address];
        if (connections_.size() >= limits_.Total || fromSource >= limits_.PerSource) {
            if (lines_.Allow(peer.Address)) {
                WriteLog(Format("TLS connection from %s refused: %llu connections from that address, %llu in all, "
                                "are the most",
                                SourceText(peer).c_str(), static_cast<unsigned long long>(limits_.PerSource),
                                static_cast<unsigned long long>(limits_.Total)),
                         LevelError);
            }
            if (fromSource == 0) bySource_.erase(peer.Address);
            continue;
        }
        ++fromSource;
        auto connection = std::make_unique<Connection>();
        connection->Channel = std::make_shared<TlsChannel>(std::move(accepted));
        connection->Source = peer.Address;
        Connection& made = *connection;
        connections_.push_back(std::move(connection));
        made.Thread = std::jthread([this, &made](std::stop_token own) {
            Serve(made, own);
            made.Channel->Connection().Close();
            made.Done = true;
        });
    }
}

void TlsListener::Serve(Connection& connection, const std::stop_token& stop) {
    platform::TlsConnection& tls = connection.Channel->Connection();
    const platform::SocketAddress peer = tls.Peer();
    const auto say = [&](const std::string& line) {
        if (lines_.Allow(peer.Address)) WriteLog("TLS connection from " + SourceText(peer) + " " + line, LevelError);
    };
    // Nothing of a stranger is read: no TLS NAS section is reached from its address.
    if (std::none_of(settings_.Nas.begin(), settings_.Nas.end(), [&](const NasEntry& nas) {
            return nas.Transport == NasTransport::Tls &&
                   std::any_of(nas.Sources.begin(), nas.Sources.end(),
                               [&](const IpPrefix& p) { return p.Contains(peer.Address); });
        })) {
        say("refused: no NAS section of Transport=tls is reached from that address");
        return;
    }
    std::string why;
    if (!tls.Handshake(limits_.HandshakeMs, why)) {
        say("refused in the handshake: " + why);
        return;
    }
    const std::vector<std::string> names = tls.PeerNames();
    const std::int32_t nas = NasFor(peer.Address, names);
    if (nas < 0) {
        std::string named;
        for (const std::string& name : names) named += (named.empty() ? "" : ", ") + name;
        say("refused: its certificate names " + (named.empty() ? std::string("nothing") : named) +
            ", which no CertificateName of a NAS section reached from that address is");
        return;
    }
    Route route;
    route.Channel = connection.Channel;
    route.Source = peer;
    route.Endpoint = EndpointKind::Tls;
    StreamFramer framer;
    std::array<std::uint8_t, MaxPacketBytes> buffer{};
    auto lastPacket = std::chrono::steady_clock::now();
    while (!stop.stop_requested()) {
        const platform::TlsConnection::ReadResult read = tls.Receive(buffer, TlsPassMs);
        if (read.Outcome == platform::TlsConnection::Read::Closed) return;
        if (read.Outcome == platform::TlsConnection::Read::Nothing) {
            if (std::chrono::steady_clock::now() - lastPacket > limits_.Idle) {
                say(Format("closed: idle for %lld s", static_cast<long long>(limits_.Idle.count())));
                return;
            }
            continue;
        }
        framer.Append(std::span(buffer).first(read.Bytes));
        for (;;) {
            const StreamFramer::Next next = framer.Take();
            if (next.Is == StreamFramer::State::NeedMore) break;
            if (next.Is == StreamFramer::State::Broken) {
                say(Format("closed: a packet length outside %d to %d bytes", static_cast<int>(HeaderBytes),
                           static_cast<int>(MaxPacketBytes)));
                return;
            }
            lastPacket = std::chrono::steady_clock::now();
            transport_.AcceptPacket(route, next.Packet, nas, platform::TickCount());
        }
    }
}

std::int32_t TlsListener::NasFor(const platform::IpAddress& address, const std::vector<std::string>& names) const {
    for (std::size_t i = 0; i < settings_.Nas.size(); ++i) {
        const NasEntry& nas = settings_.Nas[i];
        if (nas.Transport != NasTransport::Tls) continue;
        const bool reached = std::any_of(nas.Sources.begin(), nas.Sources.end(),
                                         [&](const IpPrefix& p) { return p.Contains(address); });
        if (reached && CertificateNameMatches(names, nas.CertificateName))
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

void TlsListener::Reap() {
    std::list<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard guard(lock_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (!(*it)->Done) {
                ++it;
                continue;
            }
            if (--bySource_[(*it)->Source] == 0) bySource_.erase((*it)->Source);
            finished.splice(finished.end(), connections_, it++);
        }
    }
    // Joined outside the lock; the channel goes with it, and its routes' replies are dropped.
}

void TlsListener::Close() {
    if (acceptor_.joinable()) {
        acceptor_.request_stop();
        acceptor_.join();
    }
    std::list<std::unique_ptr<Connection>> all;
    {
        std::lock_guard guard(lock_);
        all.swap(connections_);
        bySource_.clear();
    }
    // A handshake in progress would hold its thread for its whole bound: it is cut short.
    for (auto& connection : all) {
        connection->Thread.request_stop();
        connection->Channel->Connection().Interrupt();
    }
    all.clear();
    if (server_) server_->Close();
}

}  // namespace rad
