/*
 * Sends RADIUS requests through the request handling and checks the decision, the reply's bytes
 * and the log lines. The first group passes packets straight to Handle; Signed turns the outcome
 * into the reply packet, which is then verified against the request it answers. The second group
 * sends its packets to a running server, so where a line may come later than the reply it polls
 * the log. Tests share the fixture's settings, database and log capture, and may change the
 * settings between two calls. A test that replaces the access procedure closes the gateway first
 * and opens it again afterwards.
 */
#include "handlers/request_fields.h"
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
    // The exact count catches an attribute too many, and the indexes below fix the order, with the
    // Message-Authenticator in front.
    ASSERT_EQ(attributes.size(), 4u);
    EXPECT_EQ(attributes[0].first, AttrMessageAuthenticator);
    // Class carries the session number as decimal text, not as a four-byte integer.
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
    // The first field of a reply line is the status it belongs to. A wrong password finds its own
    // line "2"; the unknown user's status has none and falls back to "Default"; with no lines at
    // all the message is empty.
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
        // The Message-Authenticator verified above and the Reply-Message. The count holds for the
        // empty message too, so the attribute is sent even when there is nothing to say.
        ASSERT_EQ(reply->Attributes().size(), 2u);
        EXPECT_EQ(reply->Attribute(AttrReplyMessage), c.message);
        EXPECT_TRUE(log_.Contains("ReplyMessages=" + c.message));
    }
}

TEST_F(AccessTest, OptionalSessionAttributesInTheirOrderAndLongValuesCut) {
    // The procedure is replaced while the gateway is closed, so the requests below run on a
    // connection opened after the change.
    CloseGateway();
    const std::string longState(300, 's');
    // One row with a value for each edge: a NULL timeout, a negative session number, a netmask
    // that is no address and a state longer than an attribute can hold.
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
    // The same request is handled again, now with the setting off. The reply variable keeps the
    // first answer, the one with the Message-Authenticator.
    const auto a = Signed(outcome = Handle(request))->Attributes();
    ASSERT_EQ(a.size(), 7u);
    EXPECT_EQ(a[0], std::make_pair(AttrClass, std::string("-12")));
    // The NULL timeout is sent as the number 0, not left out. The string is built by length
    // because a literal would end at its first zero byte.
    EXPECT_EQ(a[1], std::make_pair(AttrSessionTimeout, std::string(4, '\0')));
    EXPECT_EQ(a[2], std::make_pair(AttrFramedIpAddress, std::string("\x0a\x01\x02\x03")));
    EXPECT_EQ(a[3], std::make_pair(AttrFramedIpNetmask, std::string(4, '\xff')));
    EXPECT_EQ(a[4], std::make_pair(AttrState, std::string(253, 's')));
    // An attribute's length is one byte and counts the two bytes of its header, so a value has at
    // most 255 - 2 = 253 bytes; the last 47 of the 300 are cut.
    EXPECT_EQ(a[5].first, AttrTerminationAction);
    EXPECT_EQ(a[6].first, AttrAcctInterimInterval);
    EXPECT_EQ(reply->Integer(AttrAcctInterimInterval), 300u);
}

TEST_F(AccessTest, DatabaseDownRejectsWithItsOwnMessage) {
    // No database can be opened at this path, so the request fails before any procedure could give
    // a status.
    OpenGateway({{"PATH", "/nonexistent/billing.fdb", false}, {"USER_NAME", "SYSDBA", false}});
    // The absence of the database looks up its message under "65535". "Default" is there to show
    // that the specific line wins over it.
    settings_.ReplyMessages = {{"65535", "Service unavailable", false}, {"Default", "Refused", false}};
    Outcome outcome = Handle(AccessRequest(3, "alice", "wonderland").Take());
    const auto reply = Signed(outcome);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->Code(), CodeAccessReject);
    EXPECT_EQ(reply->Attribute(AttrReplyMessage), "Service unavailable");
}

// A commit that fails, its transaction rolled back, leaves nothing of the procedure's decision:
// the reply is the database's absence, counted as a database error, and the log says that the
// commit failed, not the procedure.
TEST_F(AccessTest, AFailedCommitRejectsAsTheDatabasesAbsence) {
    CloseGateway();
    // The first COMMIT makes the exception exist before the trigger names it, and SET TERM lets
    // the body contain semicolons. The trigger runs at each commit in this database but raises
    // only where the transaction has set REFUSE itself; without that condition the setup's later
    // commits would be refused as well.
    db_.Execute("CREATE EXCEPTION COMMIT_REFUSED 'commit refused';\nCOMMIT;\nSET TERM ^ ;\n"
                "CREATE TRIGGER REFUSE_COMMIT ON TRANSACTION COMMIT AS BEGIN "
                "IF (RDB$GET_CONTEXT('USER_TRANSACTION', 'REFUSE') = '1') THEN EXCEPTION COMMIT_REFUSED; END^\n"
                "SET TERM ; ^\nCOMMIT;\n");
    // STATUS first takes the result of setting REFUSE and is then overwritten with '0'. The
    // procedure thus returns a full accept, and nothing fails until the commit.
    db_.ReplaceAccessProcedure("STATUS VARCHAR(10), SESSION_TIMEOUT INTEGER, SESSIONID INTEGER",
                               "STATUS = RDB$SET_CONTEXT('USER_TRANSACTION', 'REFUSE', '1'); STATUS = '0'; "
                               "SESSION_TIMEOUT = 60; SESSIONID = 1; SUSPEND;");
    OpenGateway(db_.Parameters());
    settings_.ReplyMessages = {{"65535", "Service unavailable", false}, {"Default", "Refused", false}};
    Outcome outcome = Handle(AccessRequest(3, "alice", "wonderland").Take());
    EXPECT_STREQ(outcome.Trouble, "database error");
    const auto reply = Signed(outcome);
    ASSERT_TRUE(reply.has_value());
    // A reject although the row said '0': the status counts only once its transaction is
    // committed.
    EXPECT_EQ(reply->Code(), CodeAccessReject);
    EXPECT_EQ(reply->Attribute(AttrReplyMessage), "Service unavailable");
    bool commitSaid = false;
    for (const auto& line : log_.Lines()) {
        // Gathers over all lines, so one COMMIT line with the exception's text is enough, while a
        // single line blaming ACCESS_REQUEST fails the test.
        commitSaid |= line.starts_with("Database error (COMMIT). ") && line.find("commit refused") != std::string::npos;
        EXPECT_FALSE(line.starts_with("Database error (ACCESS_REQUEST)")) << line;
    }
    EXPECT_TRUE(commitSaid) << log_.Raw();
}

TEST_F(AccessTest, UnknownNasGetsNoReplyAndNoStatisticsLine) {
    // Held in Windows-1251, the encoding in which the failure text is compared.
    constexpr Win1251Text UnknownNas =
        u8"Такой NAS не зарегестрирован (NAS_IP_ADDRESS=10.9.9.9, NAS_IDENTIFIER=gw-x)";
    // Code 1 is Access-Request. The user exists, so the missing reply is due to the NAS alone,
    // whose address and identifier match no configured section.
    PacketWriter strange(1, 1, {});
    strange.AddText(AttrUserName, "alice").AddAddress(AttrNasIpAddress, "10.9.9.9").AddText(AttrNasIdentifier, "gw-x");
    const Outcome outcome = Handle(strange.Take());
    EXPECT_FALSE(outcome.Reply.has_value());
    // No kind means that no statistics line is to be written for this request.
    EXPECT_EQ(outcome.StatisticsKind, nullptr);
    ASSERT_TRUE(outcome.Failure.has_value());
    EXPECT_TRUE(outcome.Failure->starts_with(UnknownNas.Str())) << *outcome.Failure;
}

// A setup time that cannot be read is taken as absent: the database still decides.
TEST_F(AccessTest, AnUnreadableSetupTimeIsLeftOutAndTheDatabaseDecides) {
    PacketWriter badTime = AccessRequest(2, "alice", "wonderland");
    // Sent as a Cisco vendor attribute whose value repeats the attribute's name. The log line
    // checked below quotes just the part after the equals sign.
    badTime.AddVendor(CiscoVendorId, 25, "h323-setup-time=08:15:30 UTC Mon Dec 14 2026");
    Outcome outcome = Handle(badTime.Take());
    const auto reply = Signed(outcome);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->Code(), CodeAccessAccept);
    EXPECT_TRUE(log_.Contains("h323-setup-time \"08:15:30 UTC Mon Dec 14 2026\" cannot be read: the request goes on without it"))
        << log_.Raw();
}

// RFC 3579: a Message-Authenticator that is there must be right; one that a NAS's settings
// require must be there. Whatever fails is dropped, and said as the sender's share of the log allows.
TEST_F(AccessTest, MessageAuthenticatorOfRequests) {
    auto withAuthenticator = [](PacketWriter w, std::size_t length, bool spoil) {
        // The field is added as zeros and filled by the signing, since the digest is taken over
        // the packet with this field zeroed. It is also the last attribute, so flipping a bit of
        // the packet's last byte spoils the digest and leaves the packet's structure whole.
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
    // A length of 15 gives an attribute of 17 bytes with its header, where a right one has 18.
    // Both bad ones run under Never: a Message-Authenticator that is present gets checked whether
    // or not the NAS must send one.
    const Case cases[] = {
        {"right", withAuthenticator(AccessRequest(1, "alice", "wonderland"), 16, false), true, true, nullptr},
        {"wrong", withAuthenticator(AccessRequest(2, "alice", "wonderland"), 16, true), false, false, wrong},
        {"17 bytes long", withAuthenticator(AccessRequest(3, "alice", "wonderland"), 15, false), false, false, wrong},
        {"missing, required", AccessRequest(4, "alice", "wonderland").Take(), true, false, missing},
        {"missing, not required", AccessRequest(5, "alice", "wonderland").Take(), false, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.Nas[0].RequireMessageAuthenticator =
            c.required ? MessageAuthenticatorRule::Always : MessageAuthenticatorRule::Never;
        // Clears what is kept for each sender, so no case starts with a share of the log already
        // used by the one before. The new capture likewise starts the count of lines at zero.
        ForgetSenders();
        test::LogCapture log;
        // Each request is handled twice and a dropped one is expected to write its line both
        // times, so the repeat is neither answered nor passed over in silence.
        for (int copy = 0; copy < 2; ++copy) {
            const Outcome outcome = Handle(c.request);
            EXPECT_EQ(outcome.Reply.has_value(), c.answered);
        }
        int lines = 0;
        for (const auto& line : log.Lines()) lines += c.line != nullptr && line == c.line;
        EXPECT_EQ(lines, c.line != nullptr ? 2 : 0) << log.Raw();
    }
    // An Accounting-Request's is taken over the packet with its authenticator zeroed.
    PacketWriter w = AccountingRequest(9, 1);
    w.Add(AttrMessageAuthenticator, Bytes(16, 0));
    Bytes accounting = w.Take();
    Md5Context md5;
    // The order matters. The Message-Authenticator is computed while the packet's authenticator is
    // still zero, and the accounting signature then covers the finished attribute; signed the
    // other way round, the second step would change bytes the first had already covered.
    SignMessageAuthenticator(md5, accounting, Secret);
    SignAccountingRequest(md5, accounting, Secret);
    EXPECT_TRUE(Handle(accounting).Reply.has_value());
}

// The automatic rule (RFC 3579, as FreeRADIUS's "auto"): a NAS that has once signed its
// Access-Request must sign every later one; until then, and after a restart, it need not.
TEST_F(AccessTest, AutomaticMessageAuthenticatorIsLearnedFromTheNas) {
    auto signed_ = [](std::uint8_t id) {
        PacketWriter w = AccessRequest(id, "alice", "wonderland");
        w.Add(AttrMessageAuthenticator, Bytes(16, 0));
        Bytes packet = w.Take();
        Md5Context md5;
        SignMessageAuthenticator(md5, packet, Secret);
        return packet;
    };
    // The test relies on the fixture leaving the rule at Auto; under Always or Never nothing would
    // be learned.
    ASSERT_EQ(settings_.Nas[0].RequireMessageAuthenticator, MessageAuthenticatorRule::Auto);
    const char* learned =
        "NAS section [NAS_LOCAL] signs its Access-Requests with a Message-Authenticator: from now on one without it is "
        "dropped";
    // An unsigned request is answered as long as nothing has been learned, and it teaches nothing
    // itself.
    EXPECT_TRUE(Handle(AccessRequest(1, "alice", "wonderland").Take()).Reply.has_value());
    EXPECT_FALSE(log_.Contains(learned));
    EXPECT_TRUE(Handle(signed_(2)).Reply.has_value());
    // The second signed request is there for the count below: the rule is announced when it is
    // learned, not for each signed request.
    EXPECT_TRUE(Handle(signed_(3)).Reply.has_value());
    const Outcome unsigned_ = Handle(AccessRequest(4, "alice", "wonderland").Take());
    EXPECT_FALSE(unsigned_.Reply.has_value());
    EXPECT_STREQ(unsigned_.Trouble, "Message-Authenticator");
    int said = 0;
    for (const auto& line : log_.Lines()) said += line == learned;
    EXPECT_EQ(said, 1);
    EXPECT_TRUE(log_.Contains("Request dropped: it carries no Message-Authenticator, which NAS 127.0.0.1 requires"));
    // Accounting is not bound by it.
    EXPECT_TRUE(Handle(SignedRequest(AccountingRequest(5, 1).AddText(AttrAcctSessionId, "auto-1"))).Reply.has_value());
    // Stands in for a restart: what was learned is gone, and an unsigned request is answered
    // again.
    ForgetSenders();
    EXPECT_TRUE(Handle(AccessRequest(6, "alice", "wonderland").Take()).Reply.has_value());
}

// RFC 2865: a NAS hides 16 to 128 bytes of password in blocks of 16. Any other length is no
// password a NAS made: dropped before the database, said as the sender's share allows.
TEST_F(AccessTest, UserPasswordOfAnImpossibleLengthIsDropped) {
    struct Case {
        std::size_t length;
        bool answered;
    };
    // Covers both ends and both conditions: 17 is in range but no multiple of 16, while 144 is 9
    // blocks and 240 is 15 blocks, whole but above 128.
    const Case cases[] = {{15, false}, {16, true}, {17, false}, {32, true}, {128, true}, {144, false}, {240, false}};
    std::uint8_t id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        PacketWriter w(CodeAccessRequest, id++, AuthenticatorBytes{1, 2, 3});
        // The bytes are not hidden with the secret, so they yield no real password. Only whether a
        // reply comes is checked, and a reject is a reply too.
        w.AddText(AttrUserName, "alice").Add(AttrUserPassword, Bytes(c.length, 0x41)).AddAddress(AttrNasIpAddress, "127.0.0.1");
        const Outcome outcome = Handle(w.Take());
        EXPECT_EQ(outcome.Reply.has_value(), c.answered);
        if (!c.answered) {
            EXPECT_STREQ(outcome.Trouble, "User-Password length");
            EXPECT_TRUE(log_.Contains("Access-Request dropped: its User-Password is " + std::to_string(c.length) +
                                      " bytes long, not 16 to 128 in blocks of 16"));
        }
    }
}

// However many unreadable h323 times one NAS sends, the log has the limiter's lines and no more.
TEST_F(AccessTest, UnreadableTimesWriteTheLimitersLinesAtMost) {
    SenderLines lines;  // the server's own shares
    // The state is built here and passed in directly, so its shares are untouched by other
    // requests and the count below is exact.
    SenderState senders(settings_.Nas.size(), lines);
    const Bytes request = [] {
        PacketWriter w = AccessRequest(1, "nobody", "x");
        // As a Cisco-AVPair; the CR LF inside the value, where trimming leaves it.
        w.AddVendor(CiscoVendorId, 1, "h323-setup-time=x\r\n13:59:59.999 FORGED");
        return w.Take();
    }();
    const Request decoded = Decode(request);
    // Each call gives 0, the value for an absent time, whether or not its line was still written:
    // the limit holds back the log and not the result.
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(H323TimeOrAbsent(decoded, "h323-setup-time", senders), 0);
    int said = 0;
    for (const auto& line : log_.Lines()) said += line.starts_with("h323-setup-time ");
    EXPECT_EQ(said, static_cast<int>(SenderLines::DefaultPerSender));
    // The line break shows up as the visible text \x0d\x0a, so the value stays within its one
    // line.
    EXPECT_TRUE(log_.Contains("h323-setup-time \"x\\x0d\\x0a13:59:59.999 FORGED\" cannot be read: the request goes on without it"))
        << log_.Raw();
}

using AccessServerTest = ServerTest;

// Bytes a sender chose reach the trace and the error lines with their control bytes escaped: no
// value can end a record and start a forged one.
TEST_F(AccessServerTest, NoValueCanStartALogLine) {
    // The address is empty because the packet carries none; the identifier appears with its CR LF
    // escaped.
    constexpr Win1251Text UnknownNas =
        u8"Ошибка при разборе пакета. Такой NAS не зарегестрирован (NAS_IP_ADDRESS=, NAS_IDENTIFIER=gw\\x0d\\x0a13:59:59.999 FORGED)";
    PacketWriter w(CodeAccessRequest, 1, {});
    w.AddText(AttrUserName, "alice\r\n13:59:59.999 FORGED").AddText(AttrNasIdentifier, "gw\r\n13:59:59.999 FORGED");
    client_.Send(w.Take(), AccessPort());
    // No reply comes to wait for, so the test polls until the server has written the line.
    ASSERT_TRUE(WaitUntil([&] { return log_.Contains(UnknownNas.Str()); })) << log_.Raw();
    EXPECT_TRUE(log_.Contains("Valid attribute: User-Name=alice\\x0d\\x0a13:59:59.999 FORGED"));
    for (const auto& line : log_.Lines()) EXPECT_FALSE(line.starts_with("13:59:59.999 FORGED")) << line;
}

// The whole way through the transport: the reply is signed and traced, the statistics line
// follows it, and a failed request leaves the next one answered.
TEST_F(AccessServerTest, RepliesAreSignedTracedAndCountedAndFailuresLogged) {
    constexpr Win1251Text Failed = u8"Ошибка при разборе пакета. ";
    constexpr Win1251Text UnknownNas =
        u8"Такой NAS не зарегестрирован (NAS_IP_ADDRESS=10.9.9.9, NAS_IDENTIFIER=)";
    PacketWriter strange(1, 1, {});
    strange.AddText(AttrUserName, "alice").AddAddress(AttrNasIpAddress, "10.9.9.9");
    // The failing request goes first, so that the answer to the next one shows the server still at
    // work.
    EXPECT_FALSE(Exchange(strange.Take(), false, 300).has_value());

    const Bytes request = AccessRequest(42, "alice", "wonderland").Take();
    const auto reply = Exchange(request, false);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->Code(), CodeAccessAccept);
    EXPECT_TRUE(Verifies(*reply, request));
    EXPECT_TRUE(log_.Contains(Failed.Str() + UnknownNas.Str()));
    // Bytes 4 to 19 are the authenticator, after the code, the identifier and the two bytes of
    // length. The request's and the reply's are both traced.
    EXPECT_TRUE(log_.Contains("client digest=" + HexDump(std::span(request).subspan(4, 16))));
    EXPECT_TRUE(log_.Contains("digest=" + HexDump(std::span(reply->Raw).subspan(4, 16))));
    EXPECT_TRUE(log_.Contains("Pack to RADIUS-client: " + HexDump(reply->Raw)));
    EXPECT_TRUE(log_.Contains("Send to client: " + HexDump(reply->Raw)));
    // Only the answered request has a statistics line, and it follows the reply.
    ASSERT_TRUE(WaitUntil([&] { return !log_.Lines("QUEUE").empty(); }));
    // Exactly one line although two requests were sent: the one from the unknown NAS adds none.
    ASSERT_EQ(log_.Lines("QUEUE").size(), 1u);
    // The line starts with 42, the identifier the request was sent with, and then its kind, both
    // padded to columns.
    EXPECT_TRUE(log_.Lines("QUEUE")[0].starts_with("42    AccessRequest        "));
}

}  // namespace
}  // namespace rad::test
