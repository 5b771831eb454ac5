// The executable on IPv6: a NAS known by an IPv6 Source is served over ::1, a dual-stack LocalIP
// serves both families from the same NAS sections, and an IPv6 stranger is dropped unread.
#include "host/host_fixture.h"

namespace rad::test {
namespace {

// Two NAS sections: one on 127.0.0.1 by its NAS_IP, one on ::1 by its Source.
constexpr const char* BothFamilies =
    "[NAS_1]\nNAS_IP=127.0.0.1\nSharedSecret=s3cret\nDBConnectionSec=DB\n"
    "[NAS_V6]\nNAS_Identifier=gw-v6\nSource=::1\nSharedSecret=v6-secret\nDBConnectionSec=DB\n";

class Ipv6Test : public HostTest {
  protected:
    Ports WriteListening(const std::string& localIp, const std::string& database,
                         const std::string& nas) {
        const Ports ports{FreeUdpPort(), FreeUdpPort()};
        WriteFile(dir_.File("Radius.ini"),
                  "[LOG]\nErrors=1\n[SERVER]\nLocalIP=" + localIp +
                      "\nAccessPort=" + std::to_string(ports.Access) +
                      "\nAccountingPort=" + std::to_string(ports.Accounting) + "\n" + nas +
                      "[DB]\nPATH=" + database + "\nUSER_NAME=SYSDBA\nCHARSET=WIN1251\n");
        return ports;
    }

    static Bytes Access(std::uint8_t id, const char* secret, const char* identifier) {
        const AuthenticatorBytes auth = {id, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        Md5Context md5;
        PacketWriter w(CodeAccessRequest, id, auth);
        w.AddText(AttrUserName, "alice")
            .Add(AttrUserPassword, HideUserPassword(md5, "wonderland", secret, auth));
        NameNas(w, identifier);
        return w.Take();
    }

    // By identifier, or with none by the IPv4 section's address.
    static void NameNas(PacketWriter& w, const char* identifier) {
        if (*identifier != 0) {
            w.AddText(AttrNasIdentifier, identifier);
        } else {
            w.AddAddress(AttrNasIpAddress, "127.0.0.1");
        }
    }

    static Bytes AccountingStart(std::uint8_t id, const char* secret, const char* identifier,
                                 const char* session) {
        Md5Context md5;
        PacketWriter w(CodeAccountingRequest, id, {});
        w.AddInteger(AttrAcctStatusType, 1).AddText(AttrAcctSessionId, session);
        NameNas(w, identifier);
        Bytes packet = w.Take();
        SignAccountingRequest(md5, packet, secret);
        return packet;
    }
};

TEST_F(Ipv6Test, ADualStackListenerServesBothFamiliesFromTheSameSections) {
    BillingDatabase db;
    const Ports ports = WriteListening("::", db.Path(), BothFamilies);
    auto server = Start({"run"});
    UdpClient v4;
    UdpClient v6(Ipv6Loopback);
    const auto fromV4 = AskUntilAnswered(v4, Access(1, "s3cret", ""), ports.Access);
    ASSERT_TRUE(fromV4.has_value()) << server->Output();
    EXPECT_EQ((*fromV4)[0], CodeAccessAccept);
    const auto fromV6 = AskUntilAnswered(v6, Access(2, "v6-secret", "gw-v6"), ports.Access);
    ASSERT_TRUE(fromV6.has_value());
    EXPECT_EQ((*fromV6)[0], CodeAccessAccept);
    // ::1 signing with the IPv4 section's secret reaches no section of its own: no answer.
    v6.Send(Access(3, "s3cret", ""), ports.Access);
    EXPECT_FALSE(v6.Receive(300).has_value());
    for (auto* client : {&v4, &v6}) {
        const bool ipv6 = client == &v6;
        client->Send(AccountingStart(4, ipv6 ? "v6-secret" : "s3cret", ipv6 ? "gw-v6" : "",
                                     ipv6 ? "v6-call" : "v4-call"),
                     ports.Accounting);
        const auto response = client->Receive(5000);
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ((*response)[0], CodeAccountingResponse);
    }
    server->Signal(SIGINT);
    EXPECT_EQ(server->Wait(20000), 0);
    EXPECT_NE(server->Output().find("Listening on ::: access port " + std::to_string(ports.Access)),
              std::string::npos)
        << server->Output();
    EXPECT_EQ(
        db.Scalar(
            "SELECT COUNT(*) FROM CALL_RECORDS WHERE ACCT_SESSION_ID IN ('v4-call', 'v6-call')"),
        "2");
}

TEST_F(Ipv6Test, AListOfAddressesIsBoundOnBothPortsAndAStrangerOnIpv6IsDroppedUnread) {
    BillingDatabase db;
    // The IPv6 section names another address: ::1 is a stranger.
    const Ports ports =
        WriteListening("127.0.0.1, ::1", db.Path(),
                       "[NAS_1]\nNAS_IP=127.0.0.1\nSharedSecret=s3cret\nDBConnectionSec=DB\n"
                       "[NAS_FAR]\nNAS_IP=2001:db8::7\nSharedSecret=s3cret\nDBConnectionSec=DB\n");
    auto server = Start({"run"});
    UdpClient v4;
    const auto accepted = AskUntilAnswered(v4, Access(1, "s3cret", ""), ports.Access);
    ASSERT_TRUE(accepted.has_value()) << server->Output();
    UdpClient stranger(Ipv6Loopback);
    stranger.Send(Access(2, "s3cret", ""), ports.Access);
    stranger.Send(AccountingStart(3, "s3cret", "", "stranger-call"), ports.Accounting);
    EXPECT_FALSE(stranger.Receive(500).has_value());
    server->Signal(SIGINT);
    EXPECT_EQ(server->Wait(20000), 0);
    for (const char* address : {"127.0.0.1", "::1"}) {
        EXPECT_NE(server->Output().find(std::string("Listening on ") + address + ": access port " +
                                        std::to_string(ports.Access) + ", accounting port " +
                                        std::to_string(ports.Accounting)),
                  std::string::npos)
            << server->Output();
    }
    // It names NAS_1 by its IPv4 address: the line says how to let it in.
    EXPECT_TRUE(
        LogCapture(executable_)
            .Contains("Datagram from ::1 dropped unread: no NAS section is reached from that "
                      "address (it names [NAS_1]: add Source=::1 to [NAS_1] if that NAS "
                      "sends from there)"))
        << LogCapture(executable_).Raw();
    EXPECT_EQ(
        db.Scalar("SELECT COUNT(*) FROM CALL_RECORDS WHERE ACCT_SESSION_ID = 'stranger-call'"),
        "0");
}

TEST_F(Ipv6Test, AnAddressOfTheListThatCannotBeBoundFailsTheStartNamingIt) {
    BillingDatabase db;
    const Ports ports = WriteListening("127.0.0.1,2001:db8::99", db.Path(), BothFamilies);
    constexpr Win1251Text Failed =
        u8"Не удалось запустить RadiusServer на %s:%d. Возможно порт занят другим приложением.";
    auto console = Start({"run"}, {{"LANG", "C.UTF-8"}, {"LC_ALL", ""}, {"LC_CTYPE", ""}});
    EXPECT_EQ(console->Wait(20000), 1) << console->Output();
    const auto lines = Split(console->Output());
    const std::string message =
        FormatText(Failed.CStr(), "2001:db8::99", static_cast<int>(ports.Access));
    const auto said = std::find(lines.begin(), lines.end(), platform::Win1251ToUtf8(message));
    ASSERT_NE(said, lines.end()) << console->Output();
    ASSERT_NE(said + 1, lines.end());
    EXPECT_EQ(*(said + 1), "[SERVER] LocalIP: 2001:db8::99 is not an address of this host");
}

}  // namespace
}  // namespace rad::test
