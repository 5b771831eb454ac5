// The attacks a stranger on the same network tried against the executable, replayed: each is
// refused, and none reaches the billing database or forges a log line.
#include "host/host_fixture.h"
#include "logging/sender_lines.h"

namespace rad::test {
namespace {

constexpr std::uint32_t Stranger = 0x7F000002;  // 127.0.0.2: this host, but no NAS's address

TEST_F(HostTest, AStrangersAttacksAreRefused) {
    BillingDatabase db;
    const Ports ports = WriteSettings(db.Path(), "", "[NAS_GW]\nNAS_Identifier=gw-7\nNAS_IP=127.0.0.3\n"
                                                     "SharedSecret=s3cret\nDBConnectionSec=DB\n"
                                                     "[NAS_LONELY]\nNAS_Identifier=gw-lonely\nSharedSecret=s3cret\n"
                                                     "DBConnectionSec=DB\n");
    auto server = Start({"run"});
    Md5Context md5;
    const auto access = [&](std::uint8_t id, const char* nasIp, const char* identifier) {
        const AuthenticatorBytes auth = {id, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5};
        PacketWriter w(CodeAccessRequest, id, auth);
        w.AddText(AttrUserName, "alice").Add(AttrUserPassword, HideUserPassword(md5, "wonderland", "s3cret", auth));
        if (*nasIp != 0) w.AddAddress(AttrNasIpAddress, nasIp);
        if (*identifier != 0) w.AddText(AttrNasIdentifier, identifier);
        return w.Take();
    };
    UdpClient nas;
    const Bytes captured = access(1, "127.0.0.1", "");
    const auto accepted = AskUntilAnswered(nas, captured, ports.Access);
    ASSERT_TRUE(accepted.has_value()) << server->Output();
    EXPECT_EQ((*accepted)[0], CodeAccessAccept);

    // From an address no NAS uses, naming a NAS by its address or by its identifier: no answer.
    UdpClient stranger(Stranger);
    PacketWriter record(CodeAccountingRequest, 3, {});
    record.AddInteger(AttrAcctStatusType, 1).AddText(AttrAcctSessionId, "stranger-1").AddAddress(AttrNasIpAddress, "127.0.0.1");
    Bytes accounting = record.Take();
    SignAccountingRequest(md5, accounting, "s3cret");
    for (const Bytes& forged : {access(2, "127.0.0.1", ""), access(3, "", "gw-7"), accounting}) {
        stranger.Send(forged, forged[0] == CodeAccountingRequest ? ports.Accounting : ports.Access);
        EXPECT_FALSE(stranger.Receive(300).has_value());
    }
    // The NAS's captured request resent from nine other ports: the same reply, no second reservation.
    for (int port = 0; port < 9; ++port) {
        UdpClient other;
        other.Send(captured, ports.Access);
        const auto again = other.Receive(2000);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(*again, *accepted);
    }
    // CR LF in what a NAS sends cannot start a log line.
    nas.Send(access(4, "", "gw\r\n13:59:59.999 Accounting-Request dropped: FORGED"), ports.Access);
    // A thousand unreadable h323 times from the NAS: recorded, and the limiter's lines at most.
    int recorded = 0;
    for (int i = 0; i < 1000; ++i) {
        PacketWriter start(CodeAccountingRequest, static_cast<std::uint8_t>(i), {});
        start.AddInteger(AttrAcctStatusType, 1).AddText(AttrAcctSessionId, "bad-time-" + std::to_string(i))
            .AddAddress(AttrNasIpAddress, "127.0.0.1").AddVendor(CiscoVendorId, 25, "h323-setup-time=never");
        Bytes packet = start.Take();
        SignAccountingRequest(md5, packet, "s3cret");
        nas.Send(packet, ports.Accounting);
        recorded += nas.Receive(2000).has_value();
    }
    EXPECT_EQ(recorded, 1000);

    server->Signal(SIGINT);
    EXPECT_EQ(server->Wait(20000), 0);
    EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM SESSIONS"), "1");
    EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM CALL_RECORDS WHERE ACCT_SESSION_ID = 'stranger-1'"), "0");
    const LogCapture log(executable_);
    int timeLines = 0;
    for (const auto& line : log.Lines()) {
        EXPECT_FALSE(line.starts_with("13:59:59.999")) << line;
        timeLines += line.starts_with("h323-setup-time ");
    }
    // The NAS's share of the minute, one of which its unknown identifier took.
    EXPECT_GE(timeLines, 1);
    EXPECT_LE(timeLines, static_cast<int>(SenderLines::DefaultPerSender));
    // A section known by its identifier alone is said to be out of reach, once, at start.
    EXPECT_TRUE(log.Contains("NAS section [NAS_LONELY] cannot be reached: it has no NAS_IP address and no Source, so no "
                             "datagram comes from one of its addresses; add Source=<the address it sends from>"));
    EXPECT_TRUE(log.Contains("Datagram from 127.0.0.2 dropped unread: no NAS section is reached from that address (it "
                             "names [NAS_1]: add Source=127.0.0.2 to [NAS_1] if that NAS sends from there)"))
        << log.Raw();
}

}  // namespace
}  // namespace rad::test
