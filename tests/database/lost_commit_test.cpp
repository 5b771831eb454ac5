// A request transaction whose commit loses its connection, against a real Firebird server killed,
// frozen or cut off at the step: every request is executed once, and the calls of a transaction
// that committed keep their results.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "database/billing_gateway.h"
#include "database/fb_limbo.h"
#include "support/child_process.h"
#include "support/firebird_server_test.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace rad {
namespace {

enum class Fault { Kill, Freeze, Cut };

class LostCommitTest : public test::FirebirdServerTest {
protected:
    void TearDown() override {
        if (restarter_.joinable()) restarter_.join();
        test::FirebirdServerTest::TearDown();
    }

    // The fault, once, on this thread; the server comes back (or goes on) on another.
    void Strike(Fault fault, std::chrono::milliseconds after) {
        if (fault == Fault::Cut) {
            EXPECT_GT(test::FirebirdServer::CutConnections(), 0);
            return;
        }
        if (fault == Fault::Kill) {
            server_.Kill();
            restarter_ = std::thread([this, after] {
                std::this_thread::sleep_for(after);
                server_.Start();
            });
        } else {
            server_.Freeze();
            restarter_ = std::thread([this, after] {
                std::this_thread::sleep_for(after);
                server_.Thaw();
            });
        }
    }

    // Mixed calls: Access-Requests of two subscribers with money, accounting starts of distinct
    // sessions.
    std::vector<GatewayCall> Calls(int count, int first) {
        std::vector<GatewayCall> calls(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            GatewayCall& call = calls[static_cast<std::size_t>(i)];
            call.Nas = &nas_;
            call.Target = TargetOf(nas_);
            call.Kind = i % 2 == 1 ? RequestProcedure::Accounting : RequestProcedure::Access;
            if (call.Kind == RequestProcedure::Accounting) {
                call.AccountingIn.AcctStatusType = 1;
                call.AccountingIn.NasIpAddress = "10.0.0.5";
                call.AccountingIn.AcctSessionId = "lost-" + std::to_string(first + i);
                call.AccountingIn.SessionId = "0";
                call.AccountingIn.AcctSessionTime = 0;
            } else {
                call.AccessIn.UserName = i % 4 == 0 ? "dave" : "alice";
                call.AccessIn.UserPassword = i % 4 == 0 ? "diver" : "wonderland";
                call.AccessIn.NasIpAddress = "10.0.0.5";
            }
        }
        return calls;
    }

    // A connection of the test's own to the server's database.
    void Open(FbDatabase& database) const {
        database.DatabaseName = "127.0.0.1:" + db_.Path();
        database.Params = {{"user_name", "SYSDBA"}, {"password", test::FirebirdServer::Password()}};
        database.Open();
    }

    // A count; with a statement, that one runs first.
    std::int32_t Count(const std::string& query, const char* statement = nullptr) {
        FbDatabase database(client_);
        Open(database);
        FbTransaction transaction(database);
        transaction.Params = {"read_committed", "rec_version", "nowait"};
        transaction.StartTransaction();
        if (statement != nullptr) transaction.ExecuteStatement(statement);
        FbQuery q(database, transaction);
        q.SetSQL(query);
        q.Open();
        const std::int32_t n = q.FieldByName("N").AsInteger();
        transaction.Commit();
        return n;
    }

    std::vector<std::int64_t> Limbo() {
        FbDatabase database(client_);
        Open(database);
        return LimboTransactions(database);
    }

    // A server process of its own, killed just before its admission's commit.
    void DieBeforeCommit() {
        test::ChildProcess child(COMMIT_CHILD, {db_.Path(), test::FirebirdServer::Password()}, dir_.Dir());
        const auto code = child.Wait(30000);
        ASSERT_EQ(code, 128 + SIGKILL) << child.Output();
    }

    test::TempDir dir_;

    FbClient client_;
    NasEntry nas_;
    test::LogCapture log_;
    std::thread restarter_;
};

TEST_F(LostCommitTest, EveryRequestIsExecutedOnceWhateverStepLosesTheConnection) {
    struct Case {
        CommitStep step;
        Fault fault;
        int group;
    };
    // Killed before the commit goes out, the transaction dies with the server; frozen, the commit
    // waits in the server's socket and lands when it goes on, after the call was cut off; cut off
    // before the commit, the server lives on and rolls the transaction back itself.
    const Case cases[] = {
        {CommitStep::BeforeCommit, Fault::Kill, 1},   {CommitStep::BeforeCommit, Fault::Kill, 8},
        {CommitStep::BeforeCommit, Fault::Freeze, 1}, {CommitStep::BeforeCommit, Fault::Freeze, 8},
        {CommitStep::BeforeCommit, Fault::Cut, 1},    {CommitStep::BeforeCommit, Fault::Cut, 8},
        {CommitStep::AfterCommit, Fault::Kill, 8},
    };
    nas_.DBConnectionIndex = 0;
    nas_.ReconnectAttemptCount = 1;
    // Money enough for every admission of the test: each one is accepted.
    ASSERT_EQ(Count("SELECT COUNT(*) AS N FROM SUBSCRIBERS", "UPDATE SUBSCRIBERS SET BALANCE = 1000000"), 5);
    int first = 0;
    int admitted = 0;
    int recorded = 0;
    for (const Case& c : cases) {
        const char* fault = c.fault == Fault::Kill ? "kill" : c.fault == Fault::Freeze ? "freeze" : "cut";
        const std::string label = "step " + std::to_string(static_cast<int>(c.step)) + ", " + fault +
                                  ", group of " + std::to_string(c.group);
        {
            // A frozen server is cut off after the call limit and answers again a second later.
            BillingGateway gateway(std::chrono::seconds(1));
            gateway.AddConnection(ServerParameters());
            bool struck = false;
            gateway.SetCommitSeam([&](CommitStep step) {
                if (step != c.step || struck) return;
                struck = true;
                Strike(c.fault, std::chrono::milliseconds(c.fault == Fault::Kill ? 300 : 2000));
            });
            auto calls = Calls(c.group, first);
            first += c.group;
            std::vector<GatewayCall*> group;
            for (auto& call : calls) group.push_back(&call);
            gateway.RunGroup(group);
            EXPECT_TRUE(struck) << label;
            for (const auto& call : calls) {
                EXPECT_FALSE(call.Unanswered) << label;
                EXPECT_TRUE(call.Result) << label << ": " << call.Procedure();
                if (call.Result) ++(call.Kind == RequestProcedure::Accounting ? recorded : admitted);
            }
            gateway.CloseConnections();
        }
        if (restarter_.joinable()) restarter_.join();
        EXPECT_EQ(Count("SELECT COUNT(*) AS N FROM SESSIONS"), admitted) << label << "\n" << log_.Raw();
        EXPECT_EQ(Count("SELECT COUNT(*) AS N FROM CALL_RECORDS"), recorded) << label;
        EXPECT_TRUE(Limbo().empty()) << label;
    }
}

}  // namespace
}  // namespace rad

namespace rad {
namespace {

TEST_F(LostCommitTest, AServerKilledBeforeItsCommitLeavesNothingAndTheRetransmissionIsAdmittedOnce) {
    DieBeforeCommit();
    EXPECT_TRUE(Limbo().empty());
    EXPECT_EQ(Count("SELECT COUNT(*) AS N FROM SESSIONS"), 0);
    // The NAS sends the request again: admitted once.
    nas_.DBConnectionIndex = 0;
    BillingGateway gateway;
    gateway.AddConnection(ServerParameters());
    AccessInputs in;
    in.UserName = "alice";
    in.UserPassword = "wonderland";
    in.NasIpAddress = "10.0.0.5";
    AccessOutputs out;
    EXPECT_TRUE(gateway.AccessRequest(TargetOf(nas_), in, out));
    EXPECT_EQ(Count("SELECT COUNT(*) AS N FROM SESSIONS"), 1);
}

TEST_F(LostCommitTest, ATransactionInLimboIsSaidOnceAndLeftAlone) {
    std::int64_t number = 0;
    {
        // Someone's two-phase commit, cut off after its prepare.
        FbDatabase database(client_);
        Open(database);
        FbTransaction transaction(database);
        transaction.StartTransaction();
        transaction.ExecuteStatement("UPDATE SUBSCRIBERS SET BALANCE = BALANCE WHERE LOGIN = 'erin'");
        number = transaction.Number();
        transaction.Prepare();
        // Gone with the server, not rolled back by a client that lets it go.
        server_.Kill();
        ASSERT_TRUE(server_.Start());
        transaction.Forget();
        database.Close();
    }
    nas_.DBConnectionIndex = 0;
    nas_.ReconnectAttemptCount = 1;
    {
        BillingGateway gateway;
        gateway.AddConnection(ServerParameters());
        // Opened again after the connection was lost: still said once.
        server_.Kill();
        ASSERT_TRUE(server_.Start());
        AccessInputs in;
        in.UserName = "dave";
        in.UserPassword = "diver";
        AccessOutputs out;
        EXPECT_TRUE(gateway.AccessRequest(TargetOf(nas_), in, out));
    }
    const std::string line = "Transaction " + std::to_string(number) + " of database 127.0.0.1:" + db_.Path() +
                             " is in limbo: left alone (gfix -list shows it)";
    const std::string raw = log_.Raw();
    EXPECT_NE(raw.find(line), std::string::npos) << raw;
    EXPECT_EQ(raw.find(line), raw.rfind(line)) << raw;
    EXPECT_EQ(Limbo(), std::vector<std::int64_t>{number});
}

}  // namespace
}  // namespace rad
