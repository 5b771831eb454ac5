/*
 * Sends signed accounting requests to the request handler, and in one test to the whole server,
 * then checks the reply, the log and the rows left in the billing database. Where a real session
 * is needed, an Access-Request goes first: its Access-Accept carries the session number in Class,
 * and the accounting requests bring that number back. The tables are read after CloseGateway or
 * StopServer, and the gateway is also closed before a test replaces the accounting procedure. A
 * reply stands for a recorded request, so the failure tests check that it is absent, mostly along
 * with the log line or outcome field that says why.
 */
#include "handlers/request_fields.h"
#include "server_fixture.h"

namespace rad::test {
namespace {

using AccountingTest = HandlerTest;

constexpr const char* SetupTime = "*08:15:30.250 UTC Mon Dec 14 2026";
constexpr const char* ConnectTime = "*08:15:35.000 UTC Mon Dec 14 2026";
// 61 seconds after ConnectTime, which is the Acct-Session-Time a stop from VoiceCall reports;
// change them together.
constexpr const char* DisconnectTime = "*08:16:36.000 UTC Mon Dec 14 2026";

// A Cisco voice gateway's accounting request for a call.
PacketWriter VoiceCall(PacketWriter w, const std::string& session, bool stop) {
    // The caller's writer already holds the code, identifier and status type. The session number
    // travels in Class, apart from the gateway's own Acct-Session-Id.
    w.AddText(AttrAcctSessionId, "3C4D1A2B")
        .AddText(AttrClass, session)
        .AddInteger(AttrNasPort, 7)
        .AddText(AttrCallingStationId, "4951234567")
        .AddText(AttrCalledStationId, "74957654321")
        .AddVendor(CiscoVendorId, 25, std::string("h323-setup-time=") + SetupTime)
        .AddVendor(CiscoVendorId, 1, "h323-conf-id=3C4D 1A2B 0000 1111")
        .AddVendor(CiscoVendorId, 26, "h323-call-origin=answer")
        .AddVendor(CiscoVendorId, 27, "h323-call-type=VoIP")
        .AddVendor(CiscoVendorId, 23, "h323-remote-address=10.1.1.1");
    // Duration, octets, cause and the connect and disconnect times are known only once the call
    // has ended, so a start goes without them.
    if (stop) {
        w.AddInteger(AttrAcctSessionTime, 61)
            .AddInteger(AttrAcctInputOctets, 3000000000u)
            .AddInteger(AttrAcctOutputOctets, 12345)
            .AddInteger(AttrAcctTerminateCause, 1)
            .AddVendor(CiscoVendorId, 28, std::string("h323-connect-time=") + ConnectTime)
            .AddVendor(CiscoVendorId, 29, std::string("h323-disconnect-time=") + DisconnectTime)
            .AddVendor(CiscoVendorId, 30, "h323-disconnect-cause=1F");
    }
    return w;
}

// The access exchange has to come first: without its Class the stop would name no admitted
// session, and the balance check at the end could not hold.
TEST_F(AccountingTest, VoiceCallStartAndStopAreRecordedAndAcknowledged) {
    Outcome access = Handle(AccessRequest(1, "alice", "wonderland").Take());
    const auto accept = Signed(access);
    ASSERT_TRUE(accept.has_value());
    const std::string session = accept->Attribute(AttrClass).value_or("");
    // Start goes first with identifier 10 and status type 1, then stop with 11 and 2. The
    // differing identifiers let the reply check tell which request was answered.
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop" : "start");
        PacketWriter w = VoiceCall(AccountingRequest(stop ? 11 : 10, stop ? 2 : 1), session, stop);
        const Bytes request = SignedRequest(w);
        Outcome outcome = Handle(request);
        EXPECT_STREQ(outcome.StatisticsKind, "AccountigRequest");
        const auto reply = Signed(outcome);
        ASSERT_TRUE(reply.has_value());
        // 20 bytes is a bare RADIUS header: code 1, identifier 1, length 2, authenticator 16. The
        // acknowledgement therefore carries no attributes.
        EXPECT_EQ(reply->Raw.size(), 20u);
        EXPECT_EQ(reply->Code(), CodeAccountingResponse);
        EXPECT_EQ(reply->Identifier(), stop ? 11 : 10);
        // The request bytes are needed because a response authenticator is computed over the
        // authenticator of the request it answers.
        EXPECT_TRUE(Verifies(*reply, request));
    }
    CloseGateway();
    // The start left a row for the same call, so the status type is what singles out the stop.
    const std::string stopRow = "FROM CALL_RECORDS WHERE ACCT_STATUS_TYPE = 2";
    // The gateway sends the cause in hexadecimal: 1F is 1 * 16 + 15 = 31.
    EXPECT_EQ(db_.Scalar("SELECT H323_DISCONNECT_CAUSE " + stopRow), "31");
    // 3000000000 is above 2147483647, the largest signed 32-bit value, so treating the counter as
    // signed on its way to the table would show here.
    EXPECT_EQ(db_.Scalar("SELECT CAST(ACCT_INPUT_OCTETS AS BIGINT) " + stopRow), "3000000000");
    // The leading star, zone and weekday are gone, and .250 reads back as .2500 because Firebird
    // keeps time to a ten-thousandth of a second.
    EXPECT_EQ(db_.Scalar("SELECT H323_SETUP_TIME " + stopRow), "2026-12-14 08:15:30.2500");
    EXPECT_EQ(db_.Scalar("SELECT H323_DISCONNECT_TIME " + stopRow), "2026-12-14 08:16:36.0000");
    EXPECT_EQ(db_.Scalar("SELECT H323_CONF_ID " + stopRow), "3C4D 1A2B 0000 1111");
    EXPECT_EQ(
        db_.Scalar(
            "SELECT H323_CALL_ORIGIN || '/' || H323_CALL_TYPE || '/' || H323_REMOTE_ADDRESS " +
            stopRow),
        "answer/VoIP/10.1.1.1");
    EXPECT_EQ(db_.Scalar("SELECT CLASS_SESSIONID " + stopRow), session);
    // alice starts with 100.0000, so 61 seconds cost 1.0000. With the 5.0000 that 600 seconds cost
    // in the next test, this fits 0.50 for each started minute.
    EXPECT_EQ(db_.Scalar("SELECT BALANCE FROM SUBSCRIBERS WHERE LOGIN = 'alice'"), "99.0000");
}

// Session numbers are sequential: another NAS naming one by its Class has its Stop recorded, but
// closes and charges nothing; the NAS the call was admitted for still can.
TEST_F(AccountingTest, AnotherNasCannotCloseOrChargeASession) {
    // Copying the first entry keeps its DBConnectionIndex, so both NAS use the same database and
    // the second could reach the session if only its number counted.
    NasEntry other = settings_.Nas[0];
    other.Section = "NAS_OTHER";
    other.NasIP = "127.0.0.2";
    other.Sources = {*NasIpSource(other.NasIP)};
    settings_.Nas.push_back(other);
    ForgetSenders();
    Outcome access = Handle(AccessRequest(1, "alice", "wonderland").Take());
    const auto accept = Signed(access);
    ASSERT_TRUE(accept.has_value());
    const std::string session = accept->Attribute(AttrClass).value_or("");
    // Sends a ten-minute Stop for the session as the given NAS and tells whether a signed reply
    // came back. Apart from the identifier, only the NAS address differs between the two calls.
    const auto stop = [&](std::uint8_t identifier, const char* nasIp) {
        PacketWriter w(CodeAccountingRequest, identifier, {});
        w.AddInteger(AttrAcctStatusType, 2)
            .AddAddress(AttrNasIpAddress, nasIp)
            .AddText(AttrAcctSessionId, "call-9")
            .AddText(AttrClass, session)
            .AddInteger(AttrAcctSessionTime, 600);
        // The source address equals the NAS-IP-Address, so the request comes from the NAS it names
        // and is not turned away for a mismatch between them.
        Outcome outcome =
            Handle(SignedRequest(w), {platform::IpAddress::V4(ParseDottedAddress(nasIp)), 40000});
        return Signed(outcome).has_value();
    };
    // Acknowledged although it closes nothing: the record itself was stored.
    EXPECT_TRUE(stop(2, "127.0.0.2"));
    CloseGateway();
    EXPECT_EQ(db_.Scalar("SELECT STATE FROM SESSIONS WHERE ID = " + session), "AUTHORIZED");
    EXPECT_EQ(db_.Scalar("SELECT BALANCE FROM SUBSCRIBERS WHERE LOGIN = 'alice'"), "100.0000");
    // The null SESSION_ID shows that the record was kept without being tied to the session its
    // Class named.
    EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM CALL_RECORDS WHERE NAS_IP_ADDRESS = '127.0.0.2' AND "
                         "SESSION_ID IS NULL"),
              "1");
    // The gateway was closed for the queries above and has to be open again for the second Stop.
    OpenGateway(db_.Parameters());
    EXPECT_TRUE(stop(3, "127.0.0.1"));
    CloseGateway();
    EXPECT_EQ(db_.Scalar("SELECT STATE FROM SESSIONS WHERE ID = " + session), "CLOSED");
    // The full ten minutes are charged once, 100.0000 - 5.0000, so the other NAS's Stop took
    // nothing.
    EXPECT_EQ(db_.Scalar("SELECT BALANCE FROM SUBSCRIBERS WHERE LOGIN = 'alice'"), "95.0000");
}

using AccountingServerTest = ServerTest;

// A 2-byte Acct-Session-Time of 60 s once reached the procedure as 3,932,160 s and was charged.
// Through the whole server: it reaches it as -1 and costs nothing, the call is still recorded
// and acknowledged, and the sender hears once of all its attributes of the wrong size.
TEST_F(AccountingServerTest, ASessionTimeOfTwoBytesReachesTheProcedureAsAbsentAndChargesNothing) {
    // The second argument of Exchange picks the port: false for access, true for accounting.
    const auto accept = Exchange(AccessRequest(1, "alice", "wonderland").Take(), false);
    ASSERT_TRUE(accept.has_value());
    ASSERT_EQ(accept->Code(), CodeAccessAccept);
    // 0x003c is 60. Read as the upper half of a four-byte integer it becomes 0x003c0000, or 60 *
    // 65536 = 3,932,160.
    const Bytes sixtySeconds = {0x00, 0x3c};
    // One byte too many, where the session time is two short. This is the second wrong attribute
    // that the sender's log line counts.
    const Bytes portOfFiveBytes = {0, 0, 0, 0, 7};
    PacketWriter w = AccountingRequest(2, 2);
    w.AddText(AttrAcctSessionId, "short-time")
        .AddText(AttrClass, accept->Attribute(AttrClass).value_or(""))
        .Add(AttrAcctSessionTime, sixtySeconds)
        .Add(AttrNasPort, portOfFiveBytes);
    const auto response = Exchange(SignedRequest(w), true);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->Code(), CodeAccountingResponse);
    StopServer();
    const std::string row = " FROM CALL_RECORDS WHERE ACCT_SESSION_ID = 'short-time'";
    // -1 is how an absent integer reaches the procedure, which keeps it distinct from a real
    // duration of 0.
    EXPECT_EQ(db_.Scalar("SELECT ACCT_SESSION_TIME" + row), "-1");
    EXPECT_EQ(db_.Scalar("SELECT NAS_PORT" + row), "-1");
    EXPECT_EQ(db_.Scalar("SELECT AMOUNT" + row), "0.0000");
    EXPECT_EQ(db_.Scalar("SELECT BALANCE FROM SUBSCRIBERS WHERE LOGIN = 'alice'"), "100.0000");
    EXPECT_TRUE(
        log_.Contains("Invalid attribute: Acct-Session-Time= (value length 2, an integer is 4)"));
    // Each matching line adds one. Two attributes are wrong, yet one line is expected: it names
    // the first and gives the total.
    int said = 0;
    for (const auto& line : log_.Lines()) said += line.starts_with("Request from 127.0.0.1: ");
    EXPECT_EQ(said, 1) << log_.Raw();
    EXPECT_TRUE(log_.Contains(
        "Request from 127.0.0.1: Acct-Session-Time of value length 2, not 4, taken as absent "
        "(2 attributes of the wrong size in all)"))
        << log_.Raw();
}

TEST(DisconnectCause, IsHexadecimal) {
    struct Case {
        const char* value;
        std::int32_t expected;
    };
    // Either letter case is read and surrounding white space is ignored, but a 0x prefix, an inner
    // space, nine digits (more than 32 bits hold) or no digits at all give -1.
    const Case cases[] = {{"10", 16},      {"1F", 31},  {"1f", 31},        {"", -1},
                          {"0x10", -1},    {"1 0", -1}, {"123456789", -1}, {"10 ", 16},
                          {" 1F\r\n", 31}, {" ", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ParseDisconnectCause(c.value), c.expected);
    }
}

// A time the gateway wrote in a way the parser does not know costs neither the record nor the
// acknowledgement: the request goes on as if that attribute were missing.
TEST_F(AccountingTest, UnreadableTimesAreLeftOutAndTheCallIsRecordedAndAcknowledged) {
    // A stop record whose connect time is the given text, or missing for none.
    auto stopRecord = [](std::uint8_t identifier, int session, const char* connectTime) {
        // No access exchange comes before these records. Their session numbers, from 100 up, serve
        // to find the rows again.
        PacketWriter w = AccountingRequest(identifier, 2);
        w.AddText(AttrAcctSessionId, "3C4D1A2B")
            .AddText(AttrClass, std::to_string(session))
            .AddInteger(AttrAcctSessionTime, 61)
            .AddVendor(CiscoVendorId, 25, std::string("h323-setup-time=") + SetupTime)
            .AddVendor(CiscoVendorId, 29, std::string("h323-disconnect-time=") + DisconnectTime);
        if (connectTime != nullptr)
            w.AddVendor(CiscoVendorId, 28, std::string("h323-connect-time=") + connectTime);
        return SignedRequest(w);
    };
    // The record without a connect time is the baseline that the unreadable ones are compared with
    // below.
    Outcome first = Handle(stopRecord(40, 100, nullptr));
    ASSERT_TRUE(Signed(first).has_value());
    struct Case {
        const char* text;
        const char* logged;  // as the log line quotes it
    };
    // In turn: no star and no fraction, an unknown month name, no time at all, fields out of
    // range, and characters the log must escape.
    const Case cases[] = {
        {"08:15:30 UTC Mon Dec 14 2026", "08:15:30 UTC Mon Dec 14 2026"},
        {"*08:15:30.250 UTC Mon Dez 14 2026", "*08:15:30.250 UTC Mon Dez 14 2026"},
        {"garbage", "garbage"},
        {"*25:61:61.000 UTC Mon Dec 14 2026", "*25:61:61.000 UTC Mon Dec 14 2026"},
        {"x\x01\"y\\", "x\\x01\\x22y\\x5c"},
    };
    // Sessions 101 to 105 get identifiers 41 to 45, following the 40 of the baseline.
    int session = 101;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Bytes request = stopRecord(static_cast<std::uint8_t>(session - 60), session, c.text);
        Outcome outcome = Handle(request);
        const auto reply = Signed(outcome);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->Code(), CodeAccountingResponse);
        EXPECT_TRUE(Verifies(*reply, request));
        EXPECT_TRUE(log_.Contains(std::string("h323-connect-time \"") + c.logged +
                                  "\" cannot be read: the request goes on without it"))
            << log_.Raw();
        ++session;
    }
    CloseGateway();
    // The baseline and five cases make six rows. COUNT(DISTINCT) skips nulls, so the query below
    // turns an absent time into 'none'; a single distinct value then means all six agree.
    const std::string rows = " FROM CALL_RECORDS WHERE CAST(CLASS_SESSIONID AS INTEGER) >= 100";
    EXPECT_EQ(db_.Scalar("SELECT COUNT(*)" + rows), "6");
    // Left out exactly as the missing attribute was; the other times kept.
    EXPECT_EQ(
        db_.Scalar(
            "SELECT COUNT(DISTINCT COALESCE(CAST(H323_CONNECT_TIME AS VARCHAR(30)), 'none'))" +
            rows),
        "1");
    EXPECT_EQ(
        db_.Scalar("SELECT COUNT(*)" + rows + " AND H323_DISCONNECT_TIME = '2026-12-14 08:16:36'"),
        "6");
}

// Unanswered requests still have their statistics line, and only a recorded one is answered.
// A failure that what a request carried causes in the procedure (here its session id converted to
// a number) is said as the sender's share of the log allows, the quoted value escaped: for calls
// alone and within a group alike.
TEST_F(AccountingTest, CallFailuresARequestCausesAreLimitedAndEscaped) {
    CloseGateway();
    // The session ids sent below are not numbers, so the CAST fails, and the engine's message
    // quotes the text the sender chose.
    db_.ReplaceAccountingProcedure(
        "STATUS INTEGER, MAXAMOUNT INTEGER, KALM_SESSIONID INTEGER",
        "STATUS = CAST(:ACCT_SESSION_ID AS INTEGER); MAXAMOUNT = 0; KALM_SESSIONID = 1; "
        "SUSPEND;");
    // Eight requests fail below, four alone and four as a group, but the limit of 2 leaves two
    // lines in the log.
    SenderLines lines(2, 100);
    gateway_ = std::make_unique<BillingGateway>(std::chrono::seconds(0), &lines);
    gateway_->AddConnection(db_.Parameters());
    std::vector<Request> requests;
    for (std::uint8_t id = 1; id <= 4; ++id) {
        PacketWriter w = AccountingRequest(id, 1);
        // Written raw, the CR LF would end the log line and the rest would pass for an entry with
        // its own time.
        w.AddText(AttrAcctSessionId, "x\r\n13:59:59.999 FORGED " + std::to_string(id));
        requests.push_back(Decode(SignedRequest(w)));
    }
    // Each request goes in a span of one, then all four go in one call, so both paths draw on the
    // same limit.
    for (const Request& request : requests) {
        EXPECT_FALSE(HandleRequests(std::span(&request, 1), settings_, *gateway_, *senders_)[0]
                         .Reply.has_value());
    }
    for (const Outcome& outcome : HandleRequests(requests, settings_, *gateway_, *senders_)) {
        EXPECT_FALSE(outcome.Reply.has_value());
    }
    int said = 0;
    for (const auto& line : log_.Lines()) {
        said += line.starts_with("Database error (ACCOUNTING_REQUEST)");
        EXPECT_FALSE(line.starts_with("13:59:59.999")) << line;
    }
    EXPECT_EQ(said, 2) << log_.Raw();
    // The line break appears as the text \x0d\x0a, which keeps the sender's value within one log
    // line.
    EXPECT_NE(log_.Raw().find("x\\x0d\\x0a13:59:59.999 FORGED 1"), std::string::npos) << log_.Raw();
}

// The wrong secret is found before anything is written, so the table stays empty. The reason is
// returned in SenderLine.
TEST_F(AccountingTest, AnotherSecretGetsNoReplyAndNoDatabaseCall) {
    PacketWriter w = VoiceCall(AccountingRequest(20, 1), "1", false);
    const Outcome outcome = Handle(SignedRequest(w, "not the secret"));
    EXPECT_FALSE(outcome.Reply.has_value());
    EXPECT_STREQ(outcome.StatisticsKind, "AccountigRequest");
    // Said as the sender's share of the log allows.
    EXPECT_EQ(
        outcome.SenderLine,
        "Accounting-Request dropped: its authenticator does not match the NAS's shared secret");
    CloseGateway();
    EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM CALL_RECORDS"), "0");
}

// With no database to open, the procedure returns no status, hence UNKNOWN in the log.
TEST_F(AccountingTest, DatabaseDownMeansNoResponseButTheStatisticsLine) {
    OpenGateway({{"PATH", "/nonexistent/billing.fdb", false}, {"USER_NAME", "SYSDBA", false}});
    PacketWriter w = VoiceCall(AccountingRequest(30, 2), "1", true);
    const Outcome outcome = Handle(SignedRequest(w));
    EXPECT_FALSE(outcome.Reply.has_value());
    EXPECT_STREQ(outcome.StatisticsKind, "AccountigRequest");
    EXPECT_TRUE(log_.Contains("NO RESPONSE.  Database error: STATUS=UNKNOWN"));
}

// Here the procedure runs and returns, but with a negative STATUS. The log can then give its
// actual values, and the NAS still gets no acknowledgement.
TEST_F(AccountingTest, RefusedRecordGetsNoResponse) {
    CloseGateway();
    db_.ReplaceAccountingProcedure("STATUS INTEGER, MAXAMOUNT INTEGER, KALM_SESSIONID INTEGER",
                                   "STATUS = -1; MAXAMOUNT = 50; KALM_SESSIONID = 1; SUSPEND;");
    OpenGateway(db_.Parameters());
    PacketWriter w = VoiceCall(AccountingRequest(31, 2), "1", true);
    EXPECT_FALSE(Handle(SignedRequest(w)).Reply.has_value());
    EXPECT_TRUE(log_.Contains("NO RESPONSE.  Error: STATUS=-1, MAXAMOUNT=50"));
}

TEST_F(AccountingTest, UnknownNasFailsWithTheStatisticsLine) {
    PacketWriter w(CodeAccountingRequest, 32, {});
    w.AddInteger(AttrAcctStatusType, 1).AddAddress(AttrNasIpAddress, "10.9.9.9");
    const Outcome outcome = Handle(SignedRequest(w));
    EXPECT_FALSE(outcome.Reply.has_value());
    EXPECT_STREQ(outcome.StatisticsKind, "AccountigRequest");
    ASSERT_TRUE(outcome.Failure.has_value());
    EXPECT_TRUE(outcome.Failure->ends_with("(NAS_IP_ADDRESS=10.9.9.9, NAS_IDENTIFIER=)"))
        << *outcome.Failure;
}

}  // namespace
}  // namespace rad::test
