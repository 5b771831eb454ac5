// Which NAS the procedures are told a request comes from: they key a session by it, so two IPv6
// gateways, which send no NAS-IP-Address, must still be two NASes to the billing database.
#include "handlers/request_fields.h"
#include "platform/ip_address.h"
#include "radius/authenticator.h"
#include "server_fixture.h"

namespace rad::test {
namespace {

platform::SocketAddress From(const char* address) { return {*platform::ParseIpAddress(address), 40000}; }

class NasIdentityTest : public HandlerTest {
  protected:
    void SetUp() override {
        // Two gateways known by their IPv6 NAS_IP, one of them also by its identifier; and one
        // reached by identifier from a network.
        for (const char* address : {"2001:db8::a", "2001:db8::b"}) {
            NasEntry nas;
            nas.Section = std::string("NAS_") + address;
            nas.NasIP = address;
            nas.NasIpv6 = NasIpv6Text(address);
            nas.Sources = {*NasIpSource(address)};
            nas.SharedSecret = Secret;
            settings_.Nas.push_back(nas);
        }
        settings_.Nas.back().NasIdentifier = "gw-b";
        NasEntry network;
        network.Section = "NAS_NET";
        network.NasIdentifier = "gw-net";
        network.Sources = {*platform::ParsePrefix("2001:db8:c::/64")};
        network.SharedSecret = Secret;
        settings_.Nas.push_back(network);
        ForgetSenders();
        // Each case admits a call, which reserves what it may cost.
        db_.Execute("UPDATE SUBSCRIBERS SET BALANCE = 1000000 WHERE LOGIN = 'alice';\nCOMMIT;\n");
        HandlerTest::SetUp();
    }

    // The NAS_IP_ADDRESS the newest admission was recorded with.
    std::string AdmittedNas() {
        CloseGateway();
        const std::string nas = db_.Scalar("SELECT FIRST 1 COALESCE(NAS_IP_ADDRESS, '<null>') FROM SESSIONS ORDER BY ID DESC");
        OpenGateway(db_.Parameters());
        return nas;
    }
};

TEST_F(NasIdentityTest, TheProceduresAreToldWhichNasSpoke) {
    const struct {
        const char* name;
        const char* source;
        std::optional<std::string> nasIp;    // NAS-IP-Address, dotted
        std::optional<std::string> nasIpv6;  // NAS-IPv6-Address, as text
        std::optional<std::string> identifier;
        const char* told;
    } cases[] = {
        {"an IPv4 NAS: its NAS-IP-Address, as ever", "127.0.0.1", "127.0.0.1", {}, {}, "127.0.0.1"},
        {"an IPv4 NAS over IPv6: still its NAS-IP-Address", "::1", "127.0.0.1", {}, {}, "127.0.0.1"},
        {"an IPv6 NAS with its NAS-IPv6-Address", "2001:db8::a", {}, "2001:0db8:0:0::a", {}, "2001:db8::a"},
        {"another one", "2001:db8::b", {}, "2001:db8::b", {}, "2001:db8::b"},
        {"an IPv6 NAS naming itself by identifier: its section's NAS_IP", "2001:db8::b", {}, {}, "gw-b",
         "2001:db8::b"},
        {"a NAS reached from a network by identifier: the address it sent from", "2001:db8:c::1:2", {}, {},
         "gw-net", "2001:db8:c::1:2"},
    };
    std::uint8_t id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AuthenticatorBytes auth{};
        auth[0] = ++id;
        Md5Context md5;
        PacketWriter w(CodeAccessRequest, id, auth);
        w.AddText(AttrUserName, "alice").Add(AttrUserPassword, HideUserPassword(md5, "wonderland", Secret, auth));
        if (c.nasIp) w.AddAddress(AttrNasIpAddress, *c.nasIp);
        if (c.nasIpv6) {
            const auto address = platform::ParseIpAddress(*c.nasIpv6);
            w.Add(AttrNasIpv6Address, address->Bytes());
        }
        if (c.identifier) w.AddText(AttrNasIdentifier, *c.identifier);
        Outcome outcome = Handle(w.Take(), From(c.source));
        const auto reply = Signed(outcome);
        ASSERT_TRUE(reply.has_value());
        ASSERT_EQ(reply->Code(), CodeAccessAccept);
        EXPECT_EQ(AdmittedNas(), c.told);
    }
}

// Gateway B naming gateway A's session by its Class neither closes nor charges it, and a Start
// of B's that reuses A's Acct-Session-Id is a record of its own.
TEST_F(NasIdentityTest, TwoIpv6GatewaysKeepTheirOwnSessions) {
    const auto ipv6Of = [](const char* text) {
        const auto address = platform::ParseIpAddress(text);
        return address->Bytes();
    };
    const auto accounting = [&](std::uint8_t id, std::uint32_t status, const char* nas, const std::string& session) {
        PacketWriter w(CodeAccountingRequest, id, {});
        w.AddInteger(AttrAcctStatusType, status)
            .Add(AttrNasIpv6Address, ipv6Of(nas))
            .AddText(AttrAcctSessionId, "SAME-ID")
            .AddText(AttrClass, session);
        if (status == 2) w.AddInteger(AttrAcctSessionTime, 300);
        return SignedRequest(w);
    };
    AuthenticatorBytes auth{};
    auth[0] = 9;
    Md5Context md5;
    PacketWriter w(CodeAccessRequest, 1, auth);
    w.AddText(AttrUserName, "alice")
        .Add(AttrUserPassword, HideUserPassword(md5, "wonderland", Secret, auth))
        .Add(AttrNasIpv6Address, ipv6Of("2001:db8::a"));
    Outcome admitted = Handle(w.Take(), From("2001:db8::a"));
    const auto accept = Signed(admitted);
    ASSERT_TRUE(accept.has_value());
    ASSERT_EQ(accept->Code(), CodeAccessAccept);
    const std::string session = accept->Attribute(AttrClass).value_or("");

    for (const auto& [id, status, nas] : {std::tuple{2, 1u, "2001:db8::a"}, std::tuple{3, 1u, "2001:db8::b"},
                                         std::tuple{4, 2u, "2001:db8::b"}}) {
        SCOPED_TRACE(id);
        Outcome outcome = Handle(accounting(static_cast<std::uint8_t>(id), status, nas, session), From(nas));
        const auto reply = Signed(outcome);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->Code(), CodeAccountingResponse);
    }
    CloseGateway();
    EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM CALL_RECORDS WHERE ACCT_STATUS_TYPE = 1"), "2");
    EXPECT_EQ(db_.Scalar("SELECT STATE FROM SESSIONS WHERE ID = " + session), "ACTIVE");
    EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM CALL_RECORDS WHERE CAST(AMOUNT AS INTEGER) <> 0"), "0");
}

// A custom schema may declare the parameter as IPv4 needs it: such a call fails as the database's
// absence, and is never cut to what fits.
TEST_F(NasIdentityTest, AnAddressTheProcedureCannotHoldFailsTheCall) {
    CloseGateway();
    db_.ReplaceAccessProcedure("STATUS VARCHAR(10), SESSION_TIMEOUT INTEGER, SESSIONID INTEGER",
                               "STATUS = '0'; SESSION_TIMEOUT = 60; SESSIONID = 1; SUSPEND;");
    OpenGateway(db_.Parameters());
    settings_.ReplyMessages = {{"65535", "Service unavailable", false}, {"Default", "Refused", false}};
    AuthenticatorBytes auth{};
    Md5Context md5;
    PacketWriter w(CodeAccessRequest, 1, auth);
    w.AddText(AttrUserName, "alice")
        .Add(AttrUserPassword, HideUserPassword(md5, "wonderland", Secret, auth))
        .AddText(AttrNasIdentifier, "gw-net");
    Outcome outcome = Handle(w.Take(), From("2001:db8:c:0:1234:5678:9abc:def0"));
    EXPECT_STREQ(outcome.Trouble, "database error");
    const auto reply = Signed(outcome);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->Code(), CodeAccessReject);
    EXPECT_EQ(reply->Attribute(AttrReplyMessage), "Service unavailable");
}

}  // namespace
}  // namespace rad::test
