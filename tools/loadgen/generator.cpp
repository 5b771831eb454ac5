#include "generator.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>

#include "platform/udp.h"
#include "radius/dictionary.h"
#include "radius/packet_writer.h"
#include "requests.h"

namespace loadgen {
namespace {

using Clock = std::chrono::steady_clock;

enum Kind { KindAccess = 0, KindStart = 1, KindStop = 2 };

struct Pending {
    Kind What;
    Clock::time_point SentAt;
    rad::AuthenticatorBytes Authenticator;
    std::size_t Flow;
};

// One simulated gateway: a socket of its own and the Identifiers it has in flight.
struct Gateway {
    rad::platform::UdpSocket Socket;
    std::map<std::uint8_t, Pending> InFlight;
    std::uint8_t NextId = 0;

    std::uint8_t FreeIdentifier() {
        while (InFlight.count(NextId) != 0) ++NextId;
        return NextId++;
    }
};

// The most Identifiers one gateway keeps in flight, well below the 256 there are.
constexpr int PerGateway = 200;

class Generator {
  public:
    explicit Generator(const Options& o) : options_(o), random_(std::random_device{}()) {
        const auto address = rad::platform::ParseIpAddress(o.Host);
        if (!address || !IsLoopback(o.Host))
            throw std::runtime_error("only loopback addresses may be loaded");
        address_ = *address;
        // From the loopback of the target's family.
        const rad::platform::IpAddress local =
            address->IsV4() ? rad::platform::IpAddress::V4(0x7F000001) : *address;
        const int gateways = std::max(1, (o.InFlight + PerGateway - 1) / PerGateway);
        for (int i = 0; i < gateways; ++i) {
            auto g = std::make_unique<Gateway>();
            if (!g->Socket.Open(local) || !g->Socket.Bind({local, 0}))
                throw std::runtime_error("no socket");
            g->Socket.SetReceiveBuffer(8 * 1024 * 1024);
            sockets_.push_back(&g->Socket);
            gateways_.push_back(std::move(g));
        }
        flows_.resize(static_cast<std::size_t>(o.InFlight));
        result_.Kinds = {Stats("access"), Stats("acct-start"), Stats("acct-stop")};
    }

    Result Run() {
        start_ = Clock::now();
        lastAnswer_ = start_;
        deadline_ = start_ + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(options_.DurationSeconds));
        for (std::size_t i = 0; i < flows_.size(); ++i) NewFlow(i);
        while (Busy()) {
            Receive();
            ExpireTimeouts();
        }
        result_.Seconds = std::chrono::duration<double>(lastAnswer_ - start_).count();
        return result_;
    }

  private:
    bool Stopping() const {
        return Clock::now() >= deadline_ || (options_.Count != 0 && sent_ >= options_.Count);
    }

    bool Busy() const {
        return std::any_of(gateways_.begin(), gateways_.end(),
                           [](const auto& g) { return !g->InFlight.empty(); });
    }

    void NewFlow(std::size_t flow) {
        if (Stopping()) return;
        CallData& call = flows_[flow];
        ++callNumber_;
        call = CallData();
        call.User =
            options_.UserPrefix.empty()
                ? options_.User
                : options_.UserPrefix +
                      std::to_string(1 + callNumber_ % static_cast<std::uint64_t>(options_.Users));
        call.Password = options_.Password;
        call.AcctSessionId = options_.SessionPrefix + "-" + std::to_string(callNumber_);
        call.ConfId = "3C4D1A2B " + std::to_string(callNumber_);
        call.NasPort = static_cast<std::uint32_t>(flow);
        Send(flow, options_.RunMode == Mode::Auth || options_.RunMode == Mode::Flow ? KindAccess
                                                                                    : KindStart);
    }

    void Send(std::size_t flow, Kind what) {
        if (Stopping()) return;
        Gateway& g = *gateways_[flow % gateways_.size()];
        const std::uint8_t id = g.FreeIdentifier();
        Pending p{what, Clock::now(), {}, flow};
        Bytes packet;
        if (what == KindAccess) {
            for (auto& b : p.Authenticator) b = static_cast<std::uint8_t>(random_());
            packet = AccessRequest(id, p.Authenticator, flows_[flow], options_.Secret);
        } else {
            packet =
                AccountingRequest(id, what == KindStart ? 1 : 2, flows_[flow], options_.Secret);
            std::copy(packet.begin() + 4, packet.begin() + 20, p.Authenticator.begin());
        }
        const std::uint16_t port =
            what == KindAccess ? options_.AccessPort : options_.AccountingPort;
        // A full socket buffer is the generator's own limit: try again shortly.
        for (int attempt = 0; attempt < 1000 && !g.Socket.SendTo(packet, {address_, port});
             ++attempt) {
            g.Socket.WaitReadable(1);
        }
        g.InFlight.emplace(id, p);
        result_.Kinds[what].Sent();
        ++sent_;
    }

    void Receive() {
        std::array<std::uint8_t, 4096> buffer;
        bool any = false;
        for (auto& gateway : gateways_) {
            Gateway& g = *gateway;
            while (true) {
                const auto r = g.Socket.Receive(buffer);
                if (r.Outcome != rad::platform::ReceiveResult::Kind::Datagram) break;
                any = true;
                if (r.Bytes < rad::HeaderBytes) continue;
                const auto found = g.InFlight.find(buffer[1]);
                if (found == g.InFlight.end()) continue;  // late answer to a request given up on
                const Pending p = found->second;
                g.InFlight.erase(found);
                const Bytes reply(buffer.begin(), buffer.begin() + static_cast<long>(r.Bytes));
                Answer(p, reply);
            }
        }
        if (any) return;
        // Looking again at once, instead of sleeping, keeps the generator's own wake-up out of
        // the latency it measures.
        if (Clock::now() - lastAnswer_ < std::chrono::microseconds(options_.SpinMicroseconds)) {
            std::this_thread::yield();
            return;
        }
        rad::platform::UdpSocket::WaitAnyReadable(sockets_, 1);
    }

    void Answer(const Pending& p, const Bytes& reply) {
        Stats& stats = result_.Kinds[p.What];
        lastAnswer_ = Clock::now();
        // An answer that does not verify is no answer: it counts as no throughput, and the flow
        // starts afresh.
        if (!VerifyReply(reply, p.Authenticator, options_.Secret)) {
            stats.BadAuthenticator();
            if (options_.RunMode != Mode::Burst) NewFlow(p.Flow);
            return;
        }
        stats.Answered(std::chrono::duration<double, std::milli>(lastAnswer_ - p.SentAt).count());
        if (p.What == KindAccess) {
            if (reply[0] != rad::CodeAccessAccept) {
                stats.Rejected();
                NewFlow(p.Flow);
            } else if (options_.RunMode == Mode::Flow) {
                flows_[p.Flow].SessionClass = ReplyAttribute(reply, rad::AttrClass);
                Send(p.Flow, KindStart);
            } else {
                NewFlow(p.Flow);
            }
        } else if (p.What == KindStart && options_.RunMode != Mode::Burst) {
            Send(p.Flow, KindStop);
        } else if (options_.RunMode != Mode::Burst) {
            NewFlow(p.Flow);
        }
    }

    void ExpireTimeouts() {
        const auto now = Clock::now();
        const auto limit = std::chrono::milliseconds(options_.TimeoutMs);
        for (auto& gateway : gateways_) {
            Gateway& g = *gateway;
            for (auto it = g.InFlight.begin(); it != g.InFlight.end();) {
                if (now - it->second.SentAt < limit) {
                    ++it;
                    continue;
                }
                result_.Kinds[it->second.What].TimedOut();
                const std::size_t flow = it->second.Flow;
                it = g.InFlight.erase(it);
                if (options_.RunMode != Mode::Burst) NewFlow(flow);
            }
        }
    }

    Options options_;
    std::mt19937 random_;
    rad::platform::IpAddress address_;
    std::vector<std::unique_ptr<Gateway>> gateways_;
    std::vector<const rad::platform::UdpSocket*> sockets_;
    std::vector<CallData> flows_;
    Result result_;
    Clock::time_point start_, deadline_, lastAnswer_;
    std::uint64_t sent_ = 0;
    std::uint64_t callNumber_ = 0;
};

}  // namespace

bool IsLoopback(const std::string& host) {
    const auto address = rad::platform::ParseIpAddress(host);
    if (!address) return false;
    rad::platform::IpAddress::Octets v6Loopback{};
    v6Loopback[15] = 1;
    return address->IsV4() ? (address->V4Value() >> 24) == 127
                           : *address == rad::platform::IpAddress::V6(v6Loopback);
}

Result Run(const Options& options) {
    return Generator(options).Run();
}

}  // namespace loadgen
