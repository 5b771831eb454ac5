// The executable against a Firebird server of the test's own: with a NAS that retransmits as
// gateways do while the server is killed and started again (nothing acknowledged is lost or
// recorded twice, and the server answers soon after the database is back), and as two instances
// in front of it with a NAS failing over from one to the other.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <thread>

#include "radius/authenticator.h"
#include "radius/dictionary.h"
#include "radius/packet_writer.h"
#include "support/billing_db.h"
#include "support/child_process.h"
#include "support/firebird_server_test.h"
#include "support/temp_dir.h"
#include "support/udp_client.h"

namespace rad::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Bytes = std::vector<std::uint8_t>;

constexpr int Requests = 300;   // accounting requests, 100 a second
constexpr int PerSocket = 100;  // so no two outstanding requests share an identifier
constexpr auto Retransmit = milliseconds(1000);
constexpr int MaxSends = 10;
constexpr auto KillAt = milliseconds(1000);
constexpr auto Outage = milliseconds(3000);

std::uint16_t FreeUdpPort() {
    platform::UdpSocket socket;
    socket.Open();
    socket.Bind({platform::IpAddress::V4(Loopback), 0});
    return socket.LocalAddress().Port;
}

struct Pending {
    Bytes Packet;
    int Sends = 0;
    Clock::time_point Last;
    bool Acknowledged = false;
};

// One instance of the executable in a directory of its own, against the database on the test's
// Firebird server, with its own operator and client identifiers.
struct Instance {
    Instance(const BillingDatabase& db, int id) : Access(FreeUdpPort()), Accounting(FreeUdpPort()) {
        std::filesystem::copy_file(RAD_SERVER_EXECUTABLE, Dir.File("radius-server"));
        WriteFile(Dir.File("Radius.ini"),
                  "[LOG]\nErrors=1\n[SERVER]\nLocalIP=127.0.0.1\nAccessPort=" +
                      std::to_string(Access) + "\nAccountingPort=" + std::to_string(Accounting) +
                      "\nOpID=" + std::to_string(id) + "\nClientID=" + std::to_string(id) +
                      "\n[NAS_1]\nNAS_IP=127.0.0.1\nSharedSecret=s3cret\nDBConnectionSec=DB\n"
                      "[DB]\nSERVER=127.0.0.1\nPATH=" +
                      db.Path() + "\nUSER_NAME=SYSDBA\nPASSWORD=" + FirebirdServer::Password() +
                      "\nCHARSET=WIN1251\n");
        Process = std::make_unique<ChildProcess>(
            Dir.File("radius-server"), std::vector<std::string>{"run"}, Dir.Path().string());
    }
    TempDir Dir;
    std::uint16_t Access;
    std::uint16_t Accounting;
    std::unique_ptr<ChildProcess> Process;
};

Bytes AccessRequest(Md5Context& md5, std::uint8_t id) {
    AuthenticatorBytes auth{};
    auth[0] = id;
    auth[1] = 0x5A;
    PacketWriter w(CodeAccessRequest, id, auth);
    w.AddText(AttrUserName, "dave")
        .Add(AttrUserPassword, HideUserPassword(md5, "diver", "s3cret", auth));
    w.AddAddress(AttrNasIpAddress, "127.0.0.1");
    return w.Take();
}

// Asks until answered, for a bounded time; the code of the answer, or 0.
std::uint8_t Ask(UdpClient& client, const Bytes& packet, std::uint16_t port) {
    for (int i = 0; i < 50; ++i) {
        client.Send(packet, port);
        if (const auto reply = client.Receive(200)) return (*reply)[0];
    }
    return 0;
}

// Growing past one machine: two instances in front of one Firebird server; a NAS that fails over
// from the first to the second is answered, and its accounting recorded once.
TEST_F(FirebirdServerTest, TwoInstancesInFrontOfItAndAFailover) {
    const BillingDatabase& db = db_;
    Instance primary(db, 1);
    Instance secondary(db, 2);
    Md5Context md5;
    UdpClient nas;
    EXPECT_EQ(Ask(nas, AccessRequest(md5, 1), primary.Access), CodeAccessAccept);
    EXPECT_EQ(Ask(nas, AccessRequest(md5, 2), secondary.Access), CodeAccessAccept);

    PacketWriter start(CodeAccountingRequest, 3, {});
    start.AddInteger(AttrAcctStatusType, 1)
        .AddText(AttrAcctSessionId, "failover-1")
        .AddAddress(AttrNasIpAddress, "127.0.0.1");
    Bytes accounting = start.Take();
    SignAccountingRequest(md5, accounting, "s3cret");
    EXPECT_EQ(Ask(nas, accounting, primary.Accounting), CodeAccountingResponse);
    // The primary goes; the NAS sends the same record to its secondary, which is answered and not
    // recorded twice.
    primary.Process->Signal(SIGTERM);
    EXPECT_EQ(primary.Process->Wait(10000), 0);
    EXPECT_EQ(Ask(nas, accounting, secondary.Accounting), CodeAccountingResponse);
    EXPECT_EQ(Ask(nas, AccessRequest(md5, 4), secondary.Access), CodeAccessAccept);
    secondary.Process->Signal(SIGTERM);
    EXPECT_EQ(secondary.Process->Wait(10000), 0);
    EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM CALL_RECORDS WHERE ACCT_SESSION_ID = 'failover-1'"),
              "1");
}

TEST_F(FirebirdServerTest, KilledAndBackItLosesNothingAcknowledged) {
    const BillingDatabase& db = db_;
    FirebirdServer& firebird = server_;

    TempDir dir;
    const std::string executable = dir.File("radius-server");
    std::filesystem::copy_file(RAD_SERVER_EXECUTABLE, executable);
    const std::uint16_t access = FreeUdpPort();
    const std::uint16_t accounting = FreeUdpPort();
    WriteFile(dir.File("Radius.ini"),
              "[LOG]\nErrors=1\n[SERVER]\nLocalIP=127.0.0.1\nAccessPort=" + std::to_string(access) +
                  "\nAccountingPort=" + std::to_string(accounting) +
                  "\n[NAS_1]\nNAS_IP=127.0.0.1\nSharedSecret=s3cret\nDBConnectionSec="
                  "DB\nReconnectAttemptCount=1\n"
                  "[DB]\nSERVER=127.0.0.1\nPATH=" +
                  db.Path() + "\nUSER_NAME=SYSDBA\nPASSWORD=" + FirebirdServer::Password() +
                  "\nCHARSET=WIN1251\n");
    ChildProcess server(executable, {"run"}, dir.Path().string());

    Md5Context md5;
    std::uint8_t nextAccessId = 0;
    auto accessRequest = [&] { return AccessRequest(md5, ++nextAccessId); };
    // The server is up once it answers.
    UdpClient probe;
    bool up = false;
    for (int i = 0; i < 50 && !up; ++i) {
        probe.Send(accessRequest(), access);
        up = probe.Receive(200).has_value();
    }
    ASSERT_TRUE(up) << server.Output();

    std::vector<Pending> pending(Requests);
    for (int i = 0; i < Requests; ++i) {
        PacketWriter w(CodeAccountingRequest, static_cast<std::uint8_t>(i % PerSocket), {});
        w.AddInteger(AttrAcctStatusType, 1)
            .AddText(AttrAcctSessionId, "fault-" + std::to_string(i))
            .AddAddress(AttrNasIpAddress, "127.0.0.1");
        pending[i].Packet = w.Take();
        SignAccountingRequest(md5, pending[i].Packet, "s3cret");
    }
    std::vector<UdpClient> sockets(Requests / PerSocket);

    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(40);
    bool killed = false;
    bool restarted = false;
    Clock::time_point back;
    std::optional<long long> accessAnsweredAfterMs;
    int sent = 0;
    int acknowledged = 0;
    while (Clock::now() < deadline && (acknowledged < Requests || !accessAnsweredAfterMs)) {
        const auto now = Clock::now();
        if (!killed && now - start >= KillAt) {
            firebird.Kill();
            killed = true;
        }
        if (killed && !restarted && now - start >= KillAt + Outage) {
            ASSERT_TRUE(firebird.Start());
            restarted = true;
            back = Clock::now();
        }
        // New requests at 100 a second; what is unanswered goes again, as a NAS would send it.
        while (sent < Requests && now - start >= milliseconds(10 * sent)) {
            Pending& p = pending[sent];
            sockets[sent / PerSocket].Send(p.Packet, accounting);
            p.Sends = 1;
            p.Last = now;
            ++sent;
        }
        for (int i = 0; i < sent; ++i) {
            Pending& p = pending[i];
            if (p.Acknowledged || p.Sends >= MaxSends || now - p.Last < Retransmit) continue;
            sockets[i / PerSocket].Send(p.Packet, accounting);
            ++p.Sends;
            p.Last = now;
        }
        for (std::size_t s = 0; s < sockets.size(); ++s) {
            while (const auto reply = sockets[s].Receive(0)) {
                if (reply->size() < 20 || (*reply)[0] != CodeAccountingResponse) continue;
                Pending& p = pending[s * PerSocket + (*reply)[1]];
                if (!p.Acknowledged) ++acknowledged;
                p.Acknowledged = true;
            }
        }
        if (restarted && !accessAnsweredAfterMs) {
            probe.Send(accessRequest(), access);
            const auto reply = probe.Receive(100);
            if (reply && (*reply)[0] == CodeAccessAccept) {
                accessAnsweredAfterMs =
                    std::chrono::duration_cast<milliseconds>(Clock::now() - back).count();
            }
        } else {
            std::this_thread::sleep_for(milliseconds(2));
        }
    }
    server.Signal(SIGTERM);
    EXPECT_TRUE(server.Wait(10000).has_value());

    EXPECT_EQ(acknowledged, Requests) << "requests the NAS gave up on";
    ASSERT_TRUE(accessAnsweredAfterMs.has_value());
    EXPECT_LT(*accessAnsweredAfterMs, 5000);
    std::printf(
        "acknowledged %d of %d; a new Access-Request answered %lld ms after the database came "
        "back\n",
        acknowledged, Requests, *accessAnsweredAfterMs);
    // Every acknowledged request recorded, and none of them twice.
    EXPECT_EQ(
        db.Scalar("SELECT COUNT(*) FROM CALL_RECORDS WHERE ACCT_SESSION_ID STARTING WITH 'fault-'"),
        std::to_string(Requests));
    EXPECT_EQ(db.Scalar("SELECT COUNT(DISTINCT ACCT_SESSION_ID) FROM CALL_RECORDS WHERE "
                        "ACCT_SESSION_ID STARTING "
                        "WITH 'fault-'"),
              std::to_string(Requests));
}

}  // namespace
}  // namespace rad::test
