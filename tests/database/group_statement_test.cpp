// A group's calls in one statement over a Firebird server against the same calls each under a
// savepoint of its own: what the database keeps, each call's result and outputs, for a call that
// fails first, in the middle or last, one that fails after its first row, one that returns no
// row, and one that meets another transaction's lock.
#include "database/group_statement.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "database/billing_gateway.h"
#include "support/firebird_server_test.h"
#include "support/log_capture.h"

namespace rad {
namespace {

// The accounting procedure of these tests keeps a row for each step it takes: its session's
// first step, and for "late" a second after its first row; "fail" raises before its row, "late"
// after it, "none" returns none, "lock" changes the row a test transaction holds.
constexpr const char* Returns = "STATUS VARCHAR(10), MAXAMOUNT INTEGER, KALM_SESSIONID BIGINT";
constexpr const char* Body =
    "INSERT INTO GS_KEPT VALUES (:ACCT_SESSION_ID, 1); "
    "IF (ACCT_SESSION_ID STARTING WITH 'lock') THEN UPDATE GS_LOCK SET N = N + 1; "
    "IF (ACCT_SESSION_ID STARTING WITH 'fail') THEN EXCEPTION GS_FAILED; "
    "IF (ACCT_SESSION_ID STARTING WITH 'none') THEN EXIT; "
    "STATUS = '0'; MAXAMOUNT = ACCT_SESSION_TIME; KALM_SESSIONID = 7; SUSPEND; "
    "IF (ACCT_SESSION_ID STARTING WITH 'late') THEN BEGIN "
    "INSERT INTO GS_KEPT VALUES (:ACCT_SESSION_ID, 2); EXCEPTION GS_FAILED; END "
    "STATUS = '1'; SUSPEND;";

class GroupStatementTest : public test::FirebirdServerTest {
  protected:
    void SetUp() override {
        test::FirebirdServerTest::SetUp();
        if (IsSkipped()) return;
        // Made before the server holds the database, which it then keeps to itself.
        db_.Execute(
            "CREATE TABLE GS_KEPT (CALL_ID VARCHAR(40), STEP INTEGER);\n"
            "CREATE TABLE GS_LOCK (N INTEGER);\nINSERT INTO GS_LOCK VALUES (0);\n"
            "CREATE EXCEPTION GS_FAILED 'the test procedure fails';\nCOMMIT;\n");
        db_.ReplaceAccountingProcedure(Returns, Body);
    }

    void Open(FbDatabase& database) const {
        database.DatabaseName = "127.0.0.1:" + db_.Path();
        database.Params = {{"user_name", "SYSDBA"},
                           {"password", test::FirebirdServer::Password()},
                           {"lc_ctype", "WIN1251"}};
        database.Open();
    }

    // Each session an accounting call; "alice" an Access-Request of the reference procedure.
    std::vector<GatewayCall> Calls(const std::vector<std::string>& sessions) {
        std::vector<GatewayCall> calls(sessions.size());
        for (std::size_t i = 0; i < sessions.size(); ++i) {
            GatewayCall& call = calls[i];
            call.Target = TargetOf(nas_);
            if (sessions[i] == "alice") {
                call.Kind = RequestProcedure::Access;
                call.AccessIn.UserName = "alice";
                call.AccessIn.UserPassword = "wonderland";
                call.AccessIn.NasIpAddress = "10.0.0.5";
                continue;
            }
            call.Kind = RequestProcedure::Accounting;
            call.AccountingIn.AcctStatusType = 1;
            call.AccountingIn.AcctSessionId = sessions[i];
            call.AccountingIn.AcctSessionTime = static_cast<std::int32_t>(10 + i);
            call.AccountingIn.NasIpAddress = "10.0.0.5";
        }
        return calls;
    }

    // What the database kept of the calls, in order.
    std::string Kept(FbDatabase& database) const {
        FbTransaction transaction(database);
        FbQuery query(database, transaction);
        transaction.StartTransaction();
        query.SetSQL(
            "SELECT CAST(LIST(CALL_ID || ':' || STEP, ' ') AS VARCHAR(2000)) AS KEPT FROM "
            "(SELECT CALL_ID, STEP FROM GS_KEPT ORDER BY CALL_ID, STEP)");
        query.Open();
        std::string kept = query.FieldByName("KEPT").AsString();
        transaction.ExecuteStatement("DELETE FROM GS_KEPT");
        transaction.Commit();
        return kept;
    }

    NasEntry nas_;
    test::LogCapture log_;
};

// A call as the lane sees it after the group.
std::string Seen(const GatewayCall& call) {
    if (call.Kind == RequestProcedure::Access) {
        return (call.Result ? "admitted " : "refused ") + call.AccessOut.Status;
    }
    return (call.Result ? "recorded " : "not recorded ") + call.AccountingOut.Status + " " +
           std::to_string(call.AccountingOut.MaxAmount);
}

TEST_F(GroupStatementTest, KeepsWhatASavepointPerCallKeeps) {
    struct Case {
        const char* name;
        std::vector<std::string> sessions;
        const char* kept;  // as both ways leave it
        bool locked = false;
    };
    const Case cases[] = {
        {"all succeed", {"ok-1", "ok-2", "ok-3"}, "ok-1:1 ok-2:1 ok-3:1"},
        {"the first fails", {"fail-1", "ok-2", "ok-3"}, "ok-2:1 ok-3:1"},
        {"the middle fails", {"ok-1", "fail-2", "ok-3"}, "ok-1:1 ok-3:1"},
        {"the last fails", {"ok-1", "ok-2", "fail-3"}, "ok-1:1 ok-2:1"},
        {"all fail", {"fail-1", "fail-2"}, ""},
        {"one fails after its first row", {"ok-1", "late-2", "ok-3"}, "late-2:1 ok-1:1 ok-3:1"},
        {"one returns no row", {"ok-1", "none-2", "ok-3"}, "none-2:1 ok-1:1 ok-3:1"},
        {"with an admission between", {"ok-1", "alice", "fail-3", "ok-4"}, "ok-1:1 ok-4:1"},
        {"one meets a lock", {"ok-1", "lock-2", "ok-3"}, "ok-1:1 ok-3:1", true},
    };
    FbClient client;
    FbDatabase own(client);
    Open(own);
    FbTransaction holder(own);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> seen[2];
        std::string kept[2];
        const GroupStatements ways[2] = {GroupStatements::Never, GroupStatements::Always};
        for (int way = 0; way < 2; ++way) {
            SCOPED_TRACE(way == 0 ? "a savepoint per call" : "one statement");
            if (c.locked) {
                holder.StartTransaction();
                holder.ExecuteStatement("UPDATE GS_LOCK SET N = N + 1");
            }
            {
                BillingGateway gateway;
                gateway.SetGroupStatements(ways[way]);
                gateway.AddConnection(ServerParameters());
                std::vector<GatewayCall> calls = Calls(c.sessions);
                std::vector<GatewayCall*> group;
                for (auto& call : calls) group.push_back(&call);
                gateway.RunGroup(group);
                for (const auto& call : calls) seen[way].push_back(Seen(call));
            }
            if (c.locked) holder.Rollback();
            kept[way] = Kept(own);
            EXPECT_EQ(kept[way], c.kept);
        }
        EXPECT_EQ(seen[1], seen[0]);
    }
    // The statement was taken, not given up for the calls one by one.
    EXPECT_EQ(log_.Raw().find("EXECUTE BLOCK"), std::string::npos);
}

TEST_F(GroupStatementTest, TheReferenceProceduresFitOneStatement) {
    FbClient client;
    FbDatabase database(client);
    Open(database);
    FbTransaction transaction(database);
    transaction.Params = {"read_committed", "rec_version", "nowait"};
    FbQuery query(database, transaction);
    GroupStatement statement(query);
    transaction.StartTransaction();
    // A size first met with one procedure serves the other too.
    for (const auto& sessions : {std::vector<std::string>{"ok-a", "ok-b", "ok-c"},
                                 std::vector<std::string>{"alice", "alice", "alice"}}) {
        std::vector<GatewayCall> calls = Calls(sessions);
        std::vector<GatewayCall*> group;
        for (auto& call : calls) group.push_back(&call);
        ASSERT_TRUE(statement.Fits(group));
        for (const auto& outcome : statement.Run(group)) EXPECT_FALSE(outcome.Error.has_value());
        for (const auto& call : calls) EXPECT_TRUE(call.Result);
    }
    std::vector<GatewayCall> calls = Calls({"ok-1", "alice", "ok-3"});
    std::vector<GatewayCall*> group;
    for (auto& call : calls) group.push_back(&call);
    ASSERT_TRUE(statement.Fits(group));
    const std::vector<StatementCall> outcomes = statement.Run(group);
    ASSERT_EQ(outcomes.size(), 3u);
    for (const auto& outcome : outcomes) {
        EXPECT_TRUE(outcome.Ran);
        EXPECT_FALSE(outcome.Error.has_value());
    }
    EXPECT_TRUE(calls[0].Result);
    EXPECT_EQ(calls[0].AccountingOut.MaxAmount, 10);
    EXPECT_EQ(calls[1].AccessOut.Status, "0");
    // Too long an input for the statement: the group goes call by call.
    calls[2].AccountingIn.CallingStationId.assign(StatementTextCapacity + 1, 'x');
    EXPECT_FALSE(statement.Fits(group));
    transaction.Rollback();
}

}  // namespace
}  // namespace rad

namespace rad {
namespace {

// The messages this process has sent the test's Firebird server so far (each waits for its answer).
long MessagesSent() {
    const std::string script = std::string(RAD_SOURCE_DIR) + "/scripts/firebird-round-trips.sh";
    FILE* pipe = popen((script + " " + std::to_string(getpid())).c_str(), "r");
    if (pipe == nullptr) return 0;
    char line[64] = {};
    const char* read = std::fgets(line, sizeof line, pipe);
    pclose(pipe);
    return read != nullptr ? std::atol(line) : 0;
}

TEST_F(GroupStatementTest, RoundTripsPerRequest) {
    struct Case {
        const char* name;
        std::size_t group;
        GroupStatements way;
        bool retain;
        double most;  // messages a request may cost
    };
    // A commit that starts the next transaction: the call and the commit. One that does not: a
    // start as well (ahead, on the other connection). Under savepoints: the number asked too.
    const Case cases[] = {
        {"a call alone, as a statement", 1, GroupStatements::OverNetwork, true, 2.1},
        {"a call alone, as a statement, commits apart", 1, GroupStatements::OverNetwork, false,
         3.0},
        {"a call alone, under a savepoint", 1, GroupStatements::Never, false, 4.0},
        {"a group of 8, as a statement", 8, GroupStatements::OverNetwork, true, 0.3},
    };
    constexpr int Groups = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BillingGateway gateway;
        gateway.SetGroupStatements(c.way);
        gateway.SetRetainingCommits(c.retain);
        gateway.AddConnection(ServerParameters());
        int n = 0;
        const auto run = [&](int groups) {
            for (int g = 0; g < groups; ++g) {
                std::vector<std::string> sessions;
                for (std::size_t i = 0; i < c.group; ++i)
                    sessions.push_back("rt-" + std::to_string(n++));
                std::vector<GatewayCall> calls = Calls(sessions);
                std::vector<GatewayCall*> group;
                for (auto& call : calls) group.push_back(&call);
                gateway.RunGroup(group);
                for (const auto& call : calls) ASSERT_TRUE(call.Result);
            }
        };
        run(3);  // prepared, described
        const long before = MessagesSent();
        run(Groups);
        const double perRequest =
            static_cast<double>(MessagesSent() - before) / (Groups * static_cast<double>(c.group));
        std::printf("%s: %.2f messages a request\n", c.name, perRequest);
        EXPECT_LE(perRequest, c.most);
    }
}

}  // namespace
}  // namespace rad
