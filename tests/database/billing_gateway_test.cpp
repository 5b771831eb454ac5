#include "database/billing_gateway.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "database/fb_query.h"
#include "logging/process_log.h"
#include "logging/win1251.h"
#include "support/billing_db.h"
#include "support/log_capture.h"

namespace rad {
namespace {

class GatewayTest : public testing::Test {
protected:
    void SetUp() override {
        saved_ = LogLevels;
        LogLevels = (1u << LevelError) | (1u << LevelTrace);
        nas_.DBConnectionIndex = 0;
    }
    void TearDown() override { LogLevels = saved_; }

    AccessInputs Access(const std::string& user, const std::string& password) {
        AccessInputs in;
        in.UserName = user;
        in.UserPassword = password;
        in.NasIpAddress = "10.0.0.5";
        return in;
    }

    NasEntry nas_;
    test::LogCapture log_;

private:
    std::uint8_t saved_ = 0;
};

TEST_F(GatewayTest, AdmitsAndRefusesSubscribers) {
    test::BillingDatabase db;
    BillingGateway gateway;
    gateway.AddConnection(db.Parameters());
    struct Case {
        const char* user;
        const char* password;
        bool admitted;
        const char* status;
    };
    const Case cases[] = {
        {"alice", "wonderland", true, "0"}, {"nobody", "x", false, "1"}, {"alice", "wrong", false, "2"},
        {"carol", "singer", false, "3"},    {"bob", "builder", false, "4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        AccessOutputs out;
        EXPECT_EQ(gateway.AccessRequest(TargetOf(nas_), Access(c.user, c.password), out), c.admitted);
        EXPECT_EQ(out.Status, c.status);
    }
    EXPECT_TRUE(log_.Contains(
        "OUT [ACCESS_REQUEST]: STATUS=0, SESSION_TIMEOUT=3600, SESSIONID=1, FRAMED_IP_ADDRESS=NULL, "
        "FRAMED_IP_NETMASK=NULL, OUT_STATE=NULL, TERMINATION_ACTION=0, ACCT_INTERIM_INTERVAL=NULL"));
    EXPECT_TRUE(log_.Contains(
        "OUT [ACCESS_REQUEST]: STATUS=1, SESSION_TIMEOUT=NULL, SESSIONID=NULL, FRAMED_IP_ADDRESS=NULL, "
        "FRAMED_IP_NETMASK=NULL, OUT_STATE=NULL, TERMINATION_ACTION=NULL, ACCT_INTERIM_INTERVAL=NULL"));
}

TEST_F(GatewayTest, ConcurrentCallsShareTheBalance) {
    test::BillingDatabase db;
    BillingGateway gateway;
    gateway.AddConnection(db.Parameters());
    AccessOutputs first, second;
    // 10.00 at 0.50 a minute buys 20 minutes: the first call holds all of it until it stops.
    ASSERT_TRUE(gateway.AccessRequest(TargetOf(nas_), Access("erin", "siren"), first));
    EXPECT_EQ(first.SessionTimeout, 1200);
    EXPECT_FALSE(gateway.AccessRequest(TargetOf(nas_), Access("erin", "siren"), second));
    EXPECT_EQ(second.Status, "4");
    // A richer subscriber's call is held to an hour, so a second call still fits.
    ASSERT_TRUE(gateway.AccessRequest(TargetOf(nas_), Access("alice", "wonderland"), first));
    EXPECT_EQ(first.SessionTimeout, 3600);
    EXPECT_TRUE(gateway.AccessRequest(TargetOf(nas_), Access("alice", "wonderland"), second));
}

// While a commit is under way, the section's other connection starts the transaction the next
// call gets; a lane with nothing to do ends it, so that no transaction of ours stays open (holding
// back the database's garbage collection) while no request comes.
TEST_F(GatewayTest, TheTransactionStartedAheadEndsWhenTheLaneIdles) {
    test::BillingDatabase db;
    BillingGateway gateway;
    gateway.AddConnection(db.Parameters());
    FbClient client;
    FbDatabase monitor(client);
    monitor.DatabaseName = db.Path();
    monitor.Params = {{"user_name", "SYSDBA"}};
    monitor.Open();
    FbTransaction look(monitor);
    look.Params = {"read_committed", "rec_version", "nowait", "read"};
    FbQuery query(monitor, look);
    // Each look is a transaction of its own: the monitoring tables hold still within one.
    auto othersOpen = [&] {
        look.StartTransaction();
        query.SetSQL("SELECT COUNT(*) AS N FROM MON$TRANSACTIONS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
        query.Open();
        const std::int64_t n = query.FieldByName("N").AsInteger();
        query.Close();
        look.Commit();
        return n;
    };
    EXPECT_EQ(othersOpen(), 0);
    AccessOutputs out;
    for (int call = 1; call <= 3; ++call) {
        ASSERT_TRUE(gateway.AccessRequest(TargetOf(nas_), Access("alice", "wonderland"), out));
        EXPECT_EQ(othersOpen(), 1) << call;
        gateway.EndIdleTransaction(0, 0);
        EXPECT_EQ(othersOpen(), 0) << call;
    }
    monitor.Close();
}

// What an earlier session of erin's (balance 10.00, all of it reserved by that session) leaves
// for a new call: only calls that can still be going on hold their reservation.
TEST_F(GatewayTest, OnlySessionsThatMayStillRunHoldTheBalance) {
    struct Case {
        const char* state;
        int minutesAgo;  // since the earlier session was admitted
        bool admitted;
    };
    const Case cases[] = {
        {"ACTIVE", 30, false},       // a call in progress
        {"ACTIVE", 180, true},       // its Stop never came, but no call lasts that long
        {"AUTHORIZED", 5, false},    // admitted, may still start
        {"AUTHORIZED", 15, true},    // never started
        {"CLOSED", 1, true},
    };
    test::BillingDatabase db;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " " + std::to_string(c.minutesAgo));
        db.Execute("DELETE FROM SESSIONS; INSERT INTO SESSIONS (ID, SUBSCRIBER_ID, STATE, RESERVED_AMOUNT, "
                   "SESSION_TIMEOUT, AUTHORIZED_AT) VALUES (900000, 5, '" +
                   std::string(c.state) + "', 10, 1200, DATEADD(-" + std::to_string(c.minutesAgo) +
                   " MINUTE TO CURRENT_TIMESTAMP)); COMMIT;");
        BillingGateway gateway;
        gateway.AddConnection(db.Parameters());
        AccessOutputs out;
        EXPECT_EQ(gateway.AccessRequest(TargetOf(nas_), Access("erin", "siren"), out), c.admitted);
    }
}

TEST_F(GatewayTest, AccessResultShapes) {
    struct Case {
        const char* name;
        const char* returns;
        const char* body;
        bool result;
        AccessOutputs expected;
        std::string line;
    };
    const char* allColumns =
        "STATUS VARCHAR(10), SESSION_TIMEOUT INTEGER, SESSIONID INTEGER, FRAMED_IP_ADDRESS VARCHAR(15), "
        "FRAMED_IP_NETMASK VARCHAR(15), OUT_STATE VARCHAR(253), TERMINATION_ACTION INTEGER, ACCT_INTERIM_INTERVAL INTEGER";
    const Case cases[] = {
        {"every column", allColumns,
         "STATUS='0'; SESSION_TIMEOUT=NULL; SESSIONID=12345; FRAMED_IP_ADDRESS='10.1.1.1'; "
         "FRAMED_IP_NETMASK='255.255.255.0'; OUT_STATE='st'; TERMINATION_ACTION=1; ACCT_INTERIM_INTERVAL=300; SUSPEND;",
         true, {12345, 0, "0", "10.1.1.1", "255.255.255.0", "st", 1, 300},
         "OUT [ACCESS_REQUEST]: STATUS=0, SESSION_TIMEOUT=NULL, SESSIONID=12345, FRAMED_IP_ADDRESS=10.1.1.1, "
         "FRAMED_IP_NETMASK=255.255.255.0, OUT_STATE=st, TERMINATION_ACTION=1, ACCT_INTERIM_INTERVAL=300"},
        {"optional columns missing", "STATUS VARCHAR(10), SESSION_TIMEOUT INTEGER, SESSIONID INTEGER",
         "STATUS='0'; SESSION_TIMEOUT=3600; SESSIONID=7; SUSPEND;", true, {7, 3600, "0", "", "", "", -1, -1},
         "OUT [ACCESS_REQUEST]: STATUS=0, SESSION_TIMEOUT=3600, SESSIONID=7, FRAMED_IP_ADDRESS=Unknown, "
         "FRAMED_IP_NETMASK=Unknown, OUT_STATE=Unknown, TERMINATION_ACTION=Unknown, ACCT_INTERIM_INTERVAL=Unknown"},
        {"no row", allColumns, "IF (1 = 0) THEN SUSPEND;", false, {0, 0, "NULL", "", "", "", -1, -1},
         "OUT [ACCESS_REQUEST]: STATUS=NULL, SESSION_TIMEOUT=NULL, SESSIONID=NULL, FRAMED_IP_ADDRESS=NULL, "
         "FRAMED_IP_NETMASK=NULL, OUT_STATE=NULL, TERMINATION_ACTION=NULL, ACCT_INTERIM_INTERVAL=NULL"},
        {"status 00 refuses", "STATUS VARCHAR(10), SESSION_TIMEOUT INTEGER, SESSIONID INTEGER",
         "STATUS='00'; SUSPEND;", false, {0, 0, "00", "", "", "", -1, -1}, ""},
        {"SESSIONID missing", "STATUS VARCHAR(10), SESSION_TIMEOUT INTEGER",
         "STATUS='0'; SUSPEND;", false, {0, 0, "65535", "", "", "", -1, -1}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::BillingDatabase db(false);
        db.ReplaceAccessProcedure(c.returns, c.body);
        test::LogCapture log;
        BillingGateway gateway;
        gateway.AddConnection(db.Parameters());
        AccessOutputs out;
        EXPECT_EQ(gateway.AccessRequest(TargetOf(nas_), Access("u", "p"), out), c.result);
        EXPECT_EQ(out.Status, c.expected.Status);
        EXPECT_EQ(out.SessionId, c.expected.SessionId);
        EXPECT_EQ(out.SessionTimeout, c.expected.SessionTimeout);
        EXPECT_EQ(out.FramedIpAddress, c.expected.FramedIpAddress);
        EXPECT_EQ(out.FramedIpNetmask, c.expected.FramedIpNetmask);
        EXPECT_EQ(out.OutState, c.expected.OutState);
        EXPECT_EQ(out.TerminationAction, c.expected.TerminationAction);
        EXPECT_EQ(out.AcctInterimInterval, c.expected.AcctInterimInterval);
        if (!c.line.empty()) {
            EXPECT_TRUE(log.Contains(c.line)) << log.Raw();
        }
    }
    // The failure names the procedure and carries the layer's message.
    EXPECT_TRUE(log_.Contains("Database error (ACCESS_REQUEST): Field 'SESSIONID' not found")) << log_.Raw();
}

AccountingInputs Accounting(int statusType, const std::string& sessionId, int sessionTime = -1) {
    AccountingInputs in;
    in.AcctStatusType = statusType;
    in.AcctDelayTime = 0;
    in.NasIpAddress = "10.0.0.5";
    in.AcctSessionId = "acct-1";
    in.SessionId = sessionId;
    in.AcctSessionTime = sessionTime;
    in.AcctInputOctets = 3000000000.0;
    in.AcctOutputOctets = 12345;
    in.H323DisconnectCause = 16;
    in.H323SetupTime = 46370.34410011574;
    return in;
}

TEST_F(GatewayTest, AccountingRecordsStartAndStopOnceAndCharges) {
    test::BillingDatabase db;
    std::string session;
    {
        BillingGateway gateway;  // the embedded engine holds the file while the gateway is open
        gateway.AddConnection(db.Parameters());
        AccessOutputs access;
        ASSERT_TRUE(gateway.AccessRequest(TargetOf(nas_), Access("alice", "wonderland"), access));
        session = std::to_string(access.SessionId);

        AccountingOutputs out;
        EXPECT_TRUE(gateway.AccountingRequest(TargetOf(nas_), Accounting(1, session), out));
        EXPECT_EQ(out.Status, "0");
        EXPECT_TRUE(gateway.AccountingRequest(TargetOf(nas_), Accounting(2, session, 61), out));
        EXPECT_EQ(out.MaxAmount, 99);
        // The same Stop again (a retransmission) is acknowledged but recorded and charged once.
        EXPECT_TRUE(gateway.AccountingRequest(TargetOf(nas_), Accounting(2, session, 61), out));
        EXPECT_EQ(out.MaxAmount, 99);
    }
    EXPECT_TRUE(log_.Contains("OUT [ACCOUNTING_REQUEST]: STATUS=0, MAXAMOUNT=99, KALM_SESSIONID=" + session));

    EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM CALL_RECORDS"), "2");
    EXPECT_EQ(db.Scalar("SELECT BALANCE FROM SUBSCRIBERS WHERE LOGIN = 'alice'"), "99.0000");
    EXPECT_EQ(db.Scalar("SELECT CAST(ACCT_INPUT_OCTETS AS BIGINT) FROM CALL_RECORDS WHERE ACCT_STATUS_TYPE = 2"),
              "3000000000");
    EXPECT_EQ(db.Scalar("SELECT H323_SETUP_TIME FROM CALL_RECORDS WHERE ACCT_STATUS_TYPE = 1"),
              "2026-12-14 08:15:30.2500");
    EXPECT_EQ(db.Scalar("SELECT STATE FROM SESSIONS WHERE ID = " + session), "CLOSED");
}

// Each connection takes its own block of session numbers: numbers never repeat across
// connections (a gateway's two take turns), and the accounting finds every session by its number.
TEST_F(GatewayTest, SessionNumbersStayUniqueAcrossConnections) {
    test::BillingDatabase db;
    std::vector<std::int32_t> sessions;
    for (int connection = 0; connection < 2; ++connection) {
        BillingGateway gateway;
        gateway.AddConnection(db.Parameters());
        for (int call = 0; call < 2; ++call) {
            AccessOutputs out;
            ASSERT_TRUE(gateway.AccessRequest(TargetOf(nas_), Access("alice", "wonderland"), out));
            sessions.push_back(out.SessionId);
        }
    }
    EXPECT_EQ(sessions, (std::vector<std::int32_t>{1, 101, 201, 301}));
    BillingGateway gateway;
    gateway.AddConnection(db.Parameters());
    for (const std::int32_t session : sessions) {
        AccountingOutputs out;
        EXPECT_TRUE(gateway.AccountingRequest(TargetOf(nas_), Accounting(1, std::to_string(session)), out));
        EXPECT_EQ(out.Status, "0") << session;
    }
}

TEST_F(GatewayTest, AccountingDecision) {
    const char* columns = "STATUS VARCHAR(10), MAXAMOUNT INTEGER, KALM_SESSIONID INTEGER";
    struct Case {
        const char* body;
        bool recorded;
        const char* status;
        int maxAmount;
    };
    const Case cases[] = {
        {"STATUS='0'; MAXAMOUNT=NULL; KALM_SESSIONID=7; SUSPEND;", true, "0", 0},
        {"STATUS='-1'; MAXAMOUNT=50; KALM_SESSIONID=7; SUSPEND;", false, "-1", 50},
        {"STATUS='0'; MAXAMOUNT=5; KALM_SESSIONID=NULL; SUSPEND;", false, "0", 5},
        {"STATUS='0'; MAXAMOUNT=-5; KALM_SESSIONID=1; SUSPEND;", false, "0", -5},
        {"STATUS='ok'; MAXAMOUNT=5; KALM_SESSIONID=1; SUSPEND;", false, "ok", 5},
        {"STATUS=NULL; MAXAMOUNT=5; KALM_SESSIONID=1; SUSPEND;", false, "NULL", 0},
        {"IF (1 = 0) THEN SUSPEND;", false, "NULL", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        test::BillingDatabase db(false);
        db.ReplaceAccountingProcedure(columns, c.body);
        BillingGateway gateway;
        gateway.AddConnection(db.Parameters());
        AccountingOutputs out;
        EXPECT_EQ(gateway.AccountingRequest(TargetOf(nas_), Accounting(2, "1"), out), c.recorded);
        EXPECT_EQ(out.Status, c.status);
        EXPECT_EQ(out.MaxAmount, c.maxAmount);
    }
}

// A value the result line cannot write, or an output cannot hold, fails the call whether the
// trace is on or not: the transaction is rolled back, so nothing is recorded that is not
// acknowledged; a BIGINT session of the billing database is written as it is.
TEST_F(GatewayTest, ResultValuesDecideTheSameWithTheTraceOnAndOff) {
    struct Case {
        const char* name;
        bool accounting;
        const char* returns;
        const char* values;
        bool decided;  // recorded and acknowledged, or admitted
        std::string error;  // the level-0 line, empty for none
        std::string traceLine;
    };
    const char* accessColumns = "STATUS VARCHAR(10), SESSION_TIMEOUT BIGINT, SESSIONID BIGINT";
    const Case cases[] = {
        {"KALM_SESSIONID INTEGER 7", true, "STATUS VARCHAR(10), MAXAMOUNT INTEGER, KALM_SESSIONID INTEGER",
         "STATUS='0'; MAXAMOUNT=5; KALM_SESSIONID=7;", true, "",
         "OUT [ACCOUNTING_REQUEST]: STATUS=0, MAXAMOUNT=5, KALM_SESSIONID=7"},
        {"KALM_SESSIONID BIGINT 3000000000", true, "STATUS VARCHAR(10), MAXAMOUNT INTEGER, KALM_SESSIONID BIGINT",
         "STATUS='0'; MAXAMOUNT=5; KALM_SESSIONID=3000000000;", true, "",
         "OUT [ACCOUNTING_REQUEST]: STATUS=0, MAXAMOUNT=5, KALM_SESSIONID=3000000000"},
        {"KALM_SESSIONID VARCHAR x", true, "STATUS VARCHAR(10), MAXAMOUNT INTEGER, KALM_SESSIONID VARCHAR(10)",
         "STATUS='0'; MAXAMOUNT=5; KALM_SESSIONID='x';", false,
         "Database error (ACCOUNTING_REQUEST): 'x' is not a valid integer value", ""},
        {"MAXAMOUNT BIGINT 3000000000", true, "STATUS VARCHAR(10), MAXAMOUNT BIGINT, KALM_SESSIONID INTEGER",
         "STATUS='0'; MAXAMOUNT=3000000000; KALM_SESSIONID=7;", false,
         "Database error (ACCOUNTING_REQUEST): '3000000000' is not a valid integer value",
         "OUT [ACCOUNTING_REQUEST]: STATUS=0, MAXAMOUNT=3000000000, KALM_SESSIONID=7"},
        {"SESSIONID BIGINT 3000000000", false, accessColumns, "STATUS='0'; SESSION_TIMEOUT=60; SESSIONID=3000000000;",
         false, "Database error (ACCESS_REQUEST): '3000000000' is not a valid integer value",
         "OUT [ACCESS_REQUEST]: STATUS=0, SESSION_TIMEOUT=60, SESSIONID=3000000000, FRAMED_IP_ADDRESS=Unknown, "
         "FRAMED_IP_NETMASK=Unknown, OUT_STATE=Unknown, TERMINATION_ACTION=Unknown, ACCT_INTERIM_INTERVAL=Unknown"},
        {"SESSION_TIMEOUT BIGINT 3000000000", false, accessColumns,
         "STATUS='0'; SESSION_TIMEOUT=3000000000; SESSIONID=7;", false,
         "Database error (ACCESS_REQUEST): '3000000000' is not a valid integer value",
         "OUT [ACCESS_REQUEST]: STATUS=0, SESSION_TIMEOUT=3000000000, SESSIONID=7, FRAMED_IP_ADDRESS=Unknown, "
         "FRAMED_IP_NETMASK=Unknown, OUT_STATE=Unknown, TERMINATION_ACTION=Unknown, ACCT_INTERIM_INTERVAL=Unknown"},
    };
    for (const auto& c : cases) {
        for (const bool trace : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (trace ? ", trace on" : ", trace off"));
            LogLevels = (1u << LevelError) | (trace ? 1u << LevelTrace : 0u);
            test::BillingDatabase db(false);
            db.Execute("CREATE TABLE MARKS (N INTEGER);\nCOMMIT;\n");
            const std::string body = std::string("INSERT INTO MARKS VALUES (1); ") + c.values + " SUSPEND;";
            if (c.accounting) {
                db.ReplaceAccountingProcedure(c.returns, body);
            } else {
                db.ReplaceAccessProcedure(c.returns, body);
            }
            test::LogCapture log;
            {
                BillingGateway gateway;
                gateway.AddConnection(db.Parameters());
                if (c.accounting) {
                    AccountingOutputs out;
                    EXPECT_EQ(gateway.AccountingRequest(TargetOf(nas_), Accounting(2, "1"), out), c.decided);
                } else {
                    AccessOutputs out;
                    EXPECT_EQ(gateway.AccessRequest(TargetOf(nas_), Access("u", "p"), out), c.decided);
                    EXPECT_EQ(out.Status, c.decided ? "0" : "65535");
                }
            }
            // What the call did is kept exactly when it was decided.
            EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM MARKS"), c.decided ? "1" : "0");
            std::vector<std::string> expected;
            if (trace && !c.traceLine.empty()) expected.push_back(c.traceLine);
            if (!c.error.empty()) expected.push_back(c.error);
            EXPECT_EQ(log.Lines(), expected);
        }
    }
}

TEST_F(GatewayTest, NotificationReachesEveryEntryEvenWhenOneIsDown) {
    test::BillingDatabase db;
    {
        BillingGateway gateway;
        gateway.AddConnection({{"PATH", "/nonexistent/billing.fdb", false}, {"USER_NAME", "SYSDBA", false}});
        gateway.AddConnection(db.Parameters());
        constexpr Win1251Text ComponentsError = u8"Ошибка создания компонентов доступа к данным.";
        ASSERT_EQ(log_.Lines().size(), 1u);
        EXPECT_TRUE(log_.Lines()[0].starts_with(ComponentsError.Str())) << log_.Lines()[0];
        EXPECT_FALSE(gateway.Connected(0));
        EXPECT_TRUE(gateway.Connected(1));

        NotifyInputs in;
        in.OpOldId = -1;
        in.OpNewId = 5;
        in.ClientId = 7;
        for (std::size_t entry = 0; entry < gateway.ConnectionCount(); ++entry) gateway.ApplicationRunningNotify(entry, in);
    }
    EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM HEARTBEATS WHERE OPNEWID = 5 AND CLIENTID = 7 AND APPTYPE = 3"), "1");
    EXPECT_TRUE(log_.Contains("APPLICATIONRUNINGNOTIFY -> IN[OPOLDID=-1, OPNEWID=5] OUT[FLAGSOUT=0]"));
    bool failureLogged = false;
    for (const auto& line : log_.Lines()) {
        failureLogged |= line.starts_with("Database error (APPLICATIONRUNINGNOTIFY). SQLCode = -902, IBErrorCode = ");
    }
    EXPECT_TRUE(failureLogged) << log_.Raw();
}

TEST_F(GatewayTest, DatabaseMissingAtStartIsOpenedByTheFirstCallAfterItCame) {
    test::TempDir dir;
    const std::string path = dir.File("late.fdb");
    BillingGateway gateway;
    gateway.AddConnection({{"PATH", path, false}, {"USER_NAME", "SYSDBA", false}, {"CHARSET", "WIN1251", false}});
    EXPECT_FALSE(gateway.Connected(0));
    AccessOutputs out;
    EXPECT_FALSE(gateway.AccessRequest(TargetOf(nas_), Access("alice", "wonderland"), out));
    EXPECT_EQ(out.Status, "65535");

    test::BillingDatabase db;
    std::filesystem::copy_file(db.Path(), path);
    EXPECT_TRUE(gateway.AccessRequest(TargetOf(nas_), Access("alice", "wonderland"), out));
    EXPECT_TRUE(gateway.Connected(0));
}

TEST_F(GatewayTest, NasWithoutAConnectionEntryFails) {
    BillingGateway gateway;
    nas_.DBConnectionIndex = 3;
    AccessOutputs out;
    EXPECT_FALSE(gateway.AccessRequest(TargetOf(nas_), Access("alice", "wonderland"), out));
    EXPECT_EQ(out.Status, "65535");
}

// A partition past the section's is refused, never sent to another partition's connections,
// whose lane would run beside it.
TEST_F(GatewayTest, APartitionPastTheSectionsIsRefused) {
    test::BillingDatabase db;
    BillingGateway gateway;
    gateway.AddConnection(db.Parameters(), 2);
    CallTarget target = TargetOf(nas_);
    AccessOutputs out;
    target.Partition = 1;
    EXPECT_TRUE(gateway.AccessRequest(target, Access("alice", "wonderland"), out));
    target.Partition = 2;
    EXPECT_FALSE(gateway.AccessRequest(target, Access("alice", "wonderland"), out));
    EXPECT_EQ(out.Status, "65535");
    EXPECT_TRUE(log_.Contains(
        "Database error (ACCESS_REQUEST): no partition 2 in this database section of 2"));
}

}  // namespace
}  // namespace rad
