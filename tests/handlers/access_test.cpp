#include "logging/win1251.h"
#include "radius/authenticator.h"
#include "radius/hexdump.h"
#include "radius/message_authenticator.h"
#include "server_fixture.h"

namespace rad::test {
namespace {

using AccessTest = HandlerTest;

TEST_F(AccessTest, RightPasswordGetsAnAcceptThatVerifies) {
    const Bytes request = AccessRequest(42, "alice", "wonderland").Take();
    Outcome outcome = Handle(request);
    EXPECT_STREQ(outcome.StatisticsKind, "AccessRequest");
    EXPECT_FALSE(outcome.Failure.has_value());
    const auto reply = Signed(outcome);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->Code(), CodeAccessAccept);
    EXPECT_EQ(reply->Identifier(), 42);
    EXPECT_TRUE(Verifies(*reply, request));
    EXPECT_TRUE(VerifiesMessageAuthenticator(*reply, request));
    const auto attributes = reply->Attributes();
    ASSERT_EQ(attributes.size(), 4u);
    EXPECT_EQ(attributes[0].first, AttrMessageAuthenticator);
    EXPECT_EQ(attributes[1], std::make_pair(AttrClass, std::string("1")));
    EXPECT_EQ(attributes[2].first, AttrSessionTimeout);
    EXPECT_EQ(reply->Integer(AttrSessionTimeout), 3600u);  // an hour at most
    EXPECT_EQ(attributes[3].first, AttrTerminationAction);
}

TEST_F(AccessTest, RefusalsCarryTheConfiguredMessage) {
    struct Case {
        const char* name;
        const char* user;
        const char* password;
        ParameterList replies;
        std::string message;
    };
    const Case cases[] = {
        {"wrong password, own line", "alice", "bad", {{"2", "Wrong password", false}, {"Default", "Refused", false}},
         "Wrong password"},
        {"unknown user, default", "nobody", "x", {{"2", "Wrong password", false}, {"Default", "Refused", false}},
         "Refused"},
        {"empty balance, nothing configured", "bob", "builder", {}, ""},
    };
    std::uint8_t id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.ReplyMessages = c.replies;
        const Bytes request = AccessRequest(id++, c.user, c.password).Take();
        Outcome outcome = Handle(request);
        const auto reply = Signed(outcome);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->Code(), CodeAccessReject);
        EXPECT_TRUE(Verifies(*reply, request));
        EXPECT_TRUE(VerifiesMessageAuthenticator(*reply, request));
        ASSERT_EQ(reply->Attributes().size(), 2u);
        EXPECT_EQ(reply->Attribute(AttrReplyMessage), c.message);
        EXPECT_TRUE(log_.Contains("ReplyMessages=" + c.message));
    }
}

TEST_F(AccessTest, OptionalSessionAttributesInTheirOrderAndLongValuesCut) {
    CloseGateway();
    const std::string longState(300, 's');
    db_.ReplaceAccessProcedure(
        "STATUS VARCHAR(10), SESSION_TIMEOUT INTEGER, SESSIONID INTEGER, FRAMED_IP_ADDRESS VARCHAR(15), "
        "FRAMED_IP_NETMASK VARCHAR(15), OUT_STATE VARCHAR(300), TERMINATION_ACTION INTEGER, "
        "ACCT_INTERIM_INTERVAL INTEGER",
        "STATUS='0'; SESSION_TIMEOUT=NULL; SESSIONID=-12; FRAMED_IP_ADDRESS='10.1.2.3'; "
        "FRAMED_IP_NETMASK='bogus'; OUT_STATE='" + longState + "'; TERMINATION_ACTION=1; "
        "ACCT_INTERIM_INTERVAL=300; SUSPEND;");
    OpenGateway(db_.Parameters());
    const Bytes request = AccessRequest(7, "anyone", "pw").Take();
    Outcome outcome = Handle(request);
    const auto reply = Signed(outcome);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->Code(), CodeAccessAccept);
    EXPECT_TRUE(Verifies(*reply, request));
    // Without the Message-Authenticator, for a NAS that cannot take one.
    settings_.Nas[0].SendMessageAuthenticator = false;
    const auto a = Signed(outcome = Handle(request))->Attributes();
    ASSERT_EQ(a.size(), 7u);
    EXPECT_EQ(a[0], std::make_pair(AttrClass, std::string("-12")));
    EXPECT_EQ(a[1], std::make_pair(AttrSessionTimeout, std::string(4, '\0')));
    EXPECT_EQ(a[2], std::make_pair(AttrFramedIpAddress, std::string("\x0a\x01\x02\x03")));
    EXPECT_EQ(a[3], std::make_pair(AttrFramedIpNetmask, std::string(4, '\xff')));
    EXPECT_EQ(a[4], std::make_pair(AttrState, std::string(253, 's')));
    EXPECT_EQ(a[5].first, AttrTerminationAction);
    EXPECT_EQ(a[6].first, AttrAcctInterimInterval);
    EXPECT_EQ(reply->Integer(AttrAcctInterimInterval), 300u);
}

TEST_F(AccessTest, DatabaseDownRejectsWithItsOwnMessage) {
    OpenGateway({{"PATH", "/nonexistent/billing.fdb", false}, {"USER_NAME", "SYSDBA", false}});
    settings_.ReplyMessages = {{"65535", "Service unavailable", false}, {"Default", "Refused", false}};
    Outcome outcome = Handle(AccessRequest(3, "alice", "wonderland").Take());
    const auto reply = Signed(outcome);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->Code(), CodeAccessReject);
    EXPECT_EQ(reply->Attribute(AttrReplyMessage), "Service unavailable");
}

TEST_F(AccessTest, UnknownNasGetsNoReplyAndNoStatisticsLine) {
    constexpr Win1251Text UnknownNas =
        u8"Такой NAS не зарегестрирован (NAS_IP_ADDRESS=10.9.9.9, NAS_IDENTIFIER=gw-x)";
    PacketWriter strange(1, 1, {});
    strange.AddText(AttrUserName, "alice").AddAddress(AttrNasIpAddress, "10.9.9.9").AddText(AttrNasIdentifier, "gw-x");
    const Outcome outcome = Handle(strange.Take());
    EXPECT_FALSE(outcome.Reply.has_value());
    EXPECT_EQ(outcome.StatisticsKind, nullptr);
    ASSERT_TRUE(outcome.Failure.has_value());
    EXPECT_TRUE(outcome.Failure->starts_with(UnknownNas.Str())) << *outcome.Failure;
}

// A setup time that cannot be read is taken as absent: the database still decides.
TEST_F(AccessTest, AnUnreadableSetupTimeIsLeftOutAndTheDatabaseDecides) {
    PacketWriter badTime = AccessRequest(2, "alice", "wonderland");
    badTime.AddVendor(CiscoVendorId, 25, "h323-setup-time=08:15:30 UTC Mon Dec 14 2026");
    Outcome outcome = Handle(badTime.Take());
    const auto reply = Signed(outcome);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->Code(), CodeAccessAccept);
    EXPECT_TRUE(log_.Contains("h323-setup-time \"08:15:30 UTC Mon Dec 14 2026\" cannot be read: the request goes on without it"))
        << log_.Raw();
}

// RFC 3579: a Message-Authenticator that is there must be right; one that a NAS's settings
// require must be there. Whatever fails is dropped, and said once a minute per NAS.
TEST_F(AccessTest, MessageAuthenticatorOfRequests) {
    auto withAuthenticator = [](PacketWriter w, std::size_t length, bool spoil) {
        w.Add(AttrMessageAuthenticator, Bytes(length, 0));
        Bytes packet = w.Take();
        Md5Context md5;
        SignMessageAuthenticator(md5, packet, Secret);
        if (spoil) packet.back() ^= 1;
        return packet;
    };
    struct Case {
        const char* name;
        Bytes request;
        bool required;
        bool answered;
        const char* line;  // the level-0 line, nullptr for none
    };
    const char* wrong = "Request dropped: its Message-Authenticator does not verify with the shared secret of NAS 127.0.0.1";
    const char* missing = "Request dropped: it carries no Message-Authenticator, which NAS 127.0.0.1 requires";
    const Case cases[] = {
        {"right", withAuthenticator(AccessRequest(1, "alice", "wonderland"), 16, false), true, true, nullptr},
        {"wrong", withAuthenticator(AccessRequest(2, "alice", "wonderland"), 16, true), false, false, wrong},
        {"17 bytes long", withAuthenticator(AccessRequest(3, "alice", "wonderland"), 15, false), false, false, wrong},
        {"missing, required", AccessRequest(4, "alice", "wonderland").Take(), true, false, missing},
        {"missing, not required", AccessRequest(5, "alice", "wonderland").Take(), false, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.Nas[0].RequireMessageAuthenticator = c.required;
        limiter_ = LogLimiter();
        test::LogCapture log;
        for (int copy = 0; copy < 2; ++copy) {
            const Outcome outcome = Handle(c.request);
            EXPECT_EQ(outcome.Reply.has_value(), c.answered);
        }
        int lines = 0;
        for (const auto& line : log.Lines()) lines += c.line != nullptr && line == c.line;
        EXPECT_EQ(lines, c.line != nullptr ? 1 : 0) << log.Raw();
    }
    // An Accounting-Request's is taken over the packet with its authenticator zeroed.
    PacketWriter w = AccountingRequest(9, 1);
    w.Add(AttrMessageAuthenticator, Bytes(16, 0));
    Bytes accounting = w.Take();
    Md5Context md5;
    SignMessageAuthenticator(md5, accounting, Secret);
    SignAccountingRequest(md5, accounting, Secret);
    EXPECT_TRUE(Handle(accounting).Reply.has_value());
}

// A request that names its NAS by address but comes from another: said once a minute, and
// dropped only where the NAS says so (a NAS behind NAT keeps working).
TEST_F(AccessTest, OtherSourceAddressIsLoggedAndDroppedOnlyWhenTheNasSaysSo) {
    const char* line = "Request for NAS 127.0.0.1 came from 10.1.1.1: handled all the same";
    const Bytes request = AccessRequest(1, "alice", "wonderland").Take();
    for (int copy = 0; copy < 2; ++copy) {
        const Outcome outcome = Handle(request, {0x0A010101, 5000});
        EXPECT_TRUE(outcome.Reply.has_value());
    }
    int lines = 0;
    for (const auto& l : log_.Lines()) lines += l == line;
    EXPECT_EQ(lines, 1);

    settings_.Nas[0].DropOtherSourceAddress = true;
    limiter_ = LogLimiter();
    const Outcome dropped = Handle(request, {0x0A010101, 5000});
    EXPECT_FALSE(dropped.Reply.has_value());
    EXPECT_TRUE(log_.Contains("Request for NAS 127.0.0.1 came from 10.1.1.1: dropped"));
    // From the address it names, it goes on.
    EXPECT_TRUE(Handle(request).Reply.has_value());
}

using AccessServerTest = ServerTest;

// The whole way through the transport: the reply is signed and traced, the statistics line
// follows it, and a failed request leaves the next one answered.
TEST_F(AccessServerTest, RepliesAreSignedTracedAndCountedAndFailuresLogged) {
    constexpr Win1251Text Failed = u8"Ошибка при разборе пакета. ";
    constexpr Win1251Text UnknownNas =
        u8"Такой NAS не зарегестрирован (NAS_IP_ADDRESS=10.9.9.9, NAS_IDENTIFIER=)";
    PacketWriter strange(1, 1, {});
    strange.AddText(AttrUserName, "alice").AddAddress(AttrNasIpAddress, "10.9.9.9");
    EXPECT_FALSE(Exchange(strange.Take(), false, 300).has_value());

    const Bytes request = AccessRequest(42, "alice", "wonderland").Take();
    const auto reply = Exchange(request, false);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->Code(), CodeAccessAccept);
    EXPECT_TRUE(Verifies(*reply, request));
    EXPECT_TRUE(log_.Contains(Failed.Str() + UnknownNas.Str()));
    EXPECT_TRUE(log_.Contains("client digest=" + HexDump(std::span(request).subspan(4, 16))));
    EXPECT_TRUE(log_.Contains("digest=" + HexDump(std::span(reply->Raw).subspan(4, 16))));
    EXPECT_TRUE(log_.Contains("Pack to RADIUS-client: " + HexDump(reply->Raw)));
    EXPECT_TRUE(log_.Contains("Send to client: " + HexDump(reply->Raw)));
    // Only the answered request has a statistics line, and it follows the reply.
    ASSERT_TRUE(WaitUntil([&] { return !log_.Lines("QUEUE").empty(); }));
    ASSERT_EQ(log_.Lines("QUEUE").size(), 1u);
    EXPECT_TRUE(log_.Lines("QUEUE")[0].starts_with("42    AccessRequest        "));
}

}  // namespace
}  // namespace rad::test
