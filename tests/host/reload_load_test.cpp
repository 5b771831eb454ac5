// Reloads under load, against the executable under a stand-in service manager: a NAS that sends
// each request again until answered (4 tries, a second apart) meets storms of SIGHUPs and a
// reload a second. No subscriber asked once may be admitted twice, no acknowledged record may be
// missing, and the reloads may leave nothing unanswered that a lossy link would not.
// RELOAD_STORMS and RELOAD_STEADY (storms of 40, reloads a second apart) scale it up.
#include <chrono>
#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <thread>

#include "host/host_fixture.h"
#include "radius/authenticator.h"

namespace rad::test {
namespace {

constexpr int Tries = 4;
constexpr auto TryInterval = std::chrono::milliseconds(1000);
constexpr int AccessPerSecond = 30;
constexpr int AccountingPerSecond = 300;

int FromEnvironment(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

// A NAS that sends new requests at their rates and each again until it is answered or has been
// sent Tries times; every request is a new subscriber's or a new session's.
class RetransmittingNas {
  public:
    RetransmittingNas(std::uint16_t access, std::uint16_t accounting) : access_(access), accounting_(accounting) {}

    // Sends for that long, with each event run at its time; then lets every request end.
    void Drive(std::chrono::milliseconds length, std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> events) {
        const auto start = std::chrono::steady_clock::now();
        std::size_t next = 0;
        while (true) {
            const auto now = std::chrono::steady_clock::now();
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
            while (next < events.size() && events[next].first <= elapsed) events[next++].second();
            const bool sending = elapsed < length;
            if (!sending && pending_.empty() && next == events.size()) break;
            if (elapsed > length + Tries * TryInterval + std::chrono::seconds(10)) break;  // bounded
            const double seconds = static_cast<double>(elapsed.count()) / 1000.0;
            while (sending && accessSent_ < seconds * AccessPerSecond) SendNew(true, now);
            while (sending && accountingSent_ < seconds * AccountingPerSecond) SendNew(false, now);
            Resend(now);
            Collect();
        }
    }

    int AccessSent() const { return accessSent_; }
    int AccountingSent() const { return accountingSent_; }
    int Answered() const { return answered_; }
    int AccountingAnswered() const { return accountingAnswered_; }
    int Unanswered() const { return unanswered_; }

  private:
    struct Pending {
        Bytes Packet;
        bool Access = true;
        int Sends = 0;
        std::chrono::steady_clock::time_point Last;
    };

    void SendNew(bool access, std::chrono::steady_clock::time_point now) {
        const int serial = accessSent_ + accountingSent_;
        const auto identifier = static_cast<std::uint8_t>(serial % 256);
        const std::size_t socket = static_cast<std::size_t>(serial / 256);
        while (sockets_.size() <= socket) {
            sockets_.push_back(std::make_unique<platform::UdpSocket>());
            sockets_.back()->Open(platform::IpAddress::V4(Loopback));
            sockets_.back()->Bind({platform::IpAddress::V4(Loopback), 0});
        }
        Pending request;
        request.Access = access;
        Md5Context md5;
        if (access) {
            AuthenticatorBytes auth{};
            for (std::size_t i = 0; i < auth.size(); ++i) auth[i] = static_cast<std::uint8_t>(serial >> (i % 4 * 8)) ^ static_cast<std::uint8_t>(i * 37);
            PacketWriter w(CodeAccessRequest, identifier, auth);
            w.AddText(AttrUserName, "rl" + std::to_string(++accessSent_))
                .Add(AttrUserPassword, HideUserPassword(md5, "pw", "s3cret", auth))
                .AddAddress(AttrNasIpAddress, "127.0.0.1");
            request.Packet = w.Take();
        } else {
            PacketWriter w(CodeAccountingRequest, identifier, {});
            w.AddInteger(AttrAcctStatusType, 1)
                .AddText(AttrAcctSessionId, "rs-" + std::to_string(++accountingSent_))
                .AddAddress(AttrNasIpAddress, "127.0.0.1");
            request.Packet = w.Take();
            SignAccountingRequest(md5, request.Packet, "s3cret");
        }
        pending_.emplace(std::pair(socket, identifier), std::move(request));
        Send(pending_.at({socket, identifier}), socket, now);
    }

    void Send(Pending& request, std::size_t socket, std::chrono::steady_clock::time_point now) {
        sockets_[socket]->SendTo(request.Packet, {platform::IpAddress::V4(Loopback), request.Access ? access_ : accounting_});
        ++request.Sends;
        request.Last = now;
    }

    void Resend(std::chrono::steady_clock::time_point now) {
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (now - it->second.Last < TryInterval) {
                ++it;
            } else if (it->second.Sends >= Tries) {
                ++unanswered_;
                it = pending_.erase(it);
            } else {
                Send(it->second, it->first.first, now);
                ++it;
            }
        }
    }

    void Collect() {
        std::vector<const platform::UdpSocket*> all;
        for (const auto& s : sockets_) all.push_back(s.get());
        if (all.empty() || !platform::UdpSocket::WaitAnyReadable(all, 1)) return;
        std::array<std::uint8_t, 4096> buffer{};
        for (std::size_t i = 0; i < sockets_.size(); ++i) {
            while (true) {
                const platform::ReceiveResult r = sockets_[i]->Receive(buffer);
                if (r.Outcome != platform::ReceiveResult::Kind::Datagram) break;
                const auto found = pending_.find({i, buffer[1]});
                if (found == pending_.end()) continue;  // a second answer to one answered
                ++answered_;
                if (!found->second.Access) ++accountingAnswered_;
                pending_.erase(found);
            }
        }
    }

    const std::uint16_t access_;
    const std::uint16_t accounting_;
    std::vector<std::unique_ptr<platform::UdpSocket>> sockets_;
    std::map<std::pair<std::size_t, std::uint8_t>, Pending> pending_;
    int accessSent_ = 0;
    int accountingSent_ = 0;
    int answered_ = 0;
    int accountingAnswered_ = 0;
    int unanswered_ = 0;
};

class ReloadLoadTest : public HostTest {};

TEST_F(ReloadLoadTest, ReloadsUnderLoadAnswerEveryRequestAndAdmitNoOneTwice) {
    const int storms = FromEnvironment("RELOAD_STORMS", 2);
    const int steady = FromEnvironment("RELOAD_STEADY", 5);
    BillingDatabase db;
    db.Execute("SET TERM ^ ;\nEXECUTE BLOCK AS DECLARE VARIABLE I INTEGER = 1; BEGIN WHILE (I <= 5000) DO BEGIN "
               "INSERT INTO SUBSCRIBERS (ID, LOGIN, PASSWD, BALANCE, BLOCKED, TARIFF_ID) "
               "VALUES (100000 + :I, 'rl' || :I, 'pw', 100000, 0, 1); I = I + 1; END END^\nSET TERM ; ^\nCOMMIT;\n");
    const Ports ports = WriteSettings(db.Path());
    ASSERT_EQ(Command({"install"}).size(), 1u);
    NotifySocket notify(dir_.File("notify.sock"), 1);
    auto service = Start({"instance", "0"}, {{"NOTIFY_SOCKET", dir_.File("notify.sock")}});
    ASSERT_EQ(notify.Receive(), "STATUS=Starting");
    ASSERT_EQ(notify.Receive(), "READY=1\nSTATUS=Running");
    // Read as a service manager reads it: a socket left full would hold the server's notices up.
    std::atomic<bool> done{false};
    std::thread manager([&] {
        while (!done) notify.Receive();
    });

    using std::chrono::milliseconds;
    std::vector<std::pair<milliseconds, std::function<void()>>> events;
    const auto hup = [&] { service->Signal(SIGHUP); };
    for (int storm = 0; storm < storms; ++storm) {
        for (int i = 0; i < 40; ++i) events.emplace_back(milliseconds(1000 + storm * 3000 + i * 2), hup);
    }
    const int steadyFrom = 1000 + storms * 3000;
    for (int i = 0; i < steady; ++i) events.emplace_back(milliseconds(steadyFrom + i * 1000), hup);
    RetransmittingNas nas(ports.Access, ports.Accounting);
    nas.Drive(milliseconds(steadyFrom + steady * 1000 + 1000), events);
    service->Signal(SIGTERM);
    EXPECT_EQ(service->Wait(30000), 0);
    done = true;
    manager.join();

    int applied = 0;
    for (const std::string& line : LogCapture(executable_).Lines()) applied += line == "Settings reload applied";
    const int sent = nas.AccessSent() + nas.AccountingSent();
    const std::string doubled = db.Scalar(
        "SELECT COUNT(*) FROM (SELECT SUBSCRIBER_ID FROM SESSIONS GROUP BY SUBSCRIBER_ID HAVING COUNT(*) > 1)");
    const int recorded = std::stoi(db.Scalar("SELECT COUNT(*) FROM CALL_RECORDS WHERE ACCT_SESSION_ID STARTING WITH 'rs-'"));
    std::cout << "reload under load: " << storms << " storms of 40 SIGHUPs and " << steady
              << " reloads a second apart, " << applied << " applied; " << sent << " requests (" << nas.AccessSent()
              << " admissions asked once each), " << nas.Unanswered() << " unanswered after " << Tries
              << " tries; doubled admissions " << doubled << "; " << nas.AccountingAnswered()
              << " records acknowledged, " << recorded << " recorded\n";
    EXPECT_GE(applied, storms + steady);
    EXPECT_EQ(doubled, "0");
    EXPECT_GE(recorded, nas.AccountingAnswered());
    EXPECT_LE(nas.Unanswered() * 100, sent);  // a 1 % loss at most
}

}  // namespace
}  // namespace rad::test
