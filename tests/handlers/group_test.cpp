// Requests taken from the queue together: one transaction and one commit per database, and
// nothing answered that is not committed.
#include <atomic>
#include <chrono>
#include <semaphore>
#include <set>
#include <stdexcept>
#include <thread>

#include "database/fb_database.h"
#include "database/fb_error.h"
#include "handlers/request_handlers.h"
#include "server_fixture.h"

namespace rad::test {
namespace {

// Every call leaves a mark with its transaction; a session named "boom" fails after its mark;
// NAS-Port names the LOCKS row the call updates.
void PrepareMarks(const BillingDatabase& db) {
    db.Execute("CREATE TABLE MARKS (SESSION_ID VARCHAR(253), TX BIGINT);\n"
               "CREATE TABLE LOCKS (ID INTEGER PRIMARY KEY, N INTEGER);\n"
               "INSERT INTO LOCKS VALUES (1, 0);\nINSERT INTO LOCKS VALUES (2, 0);\n"
               "CREATE EXCEPTION BOOM 'boom';\nCOMMIT;\n");
    db.ReplaceAccountingProcedure(
        "STATUS INTEGER, MAXAMOUNT INTEGER, KALM_SESSIONID INTEGER",
        "INSERT INTO MARKS (SESSION_ID, TX) VALUES (:ACCT_SESSION_ID, CURRENT_TRANSACTION); "
        "IF (:ACCT_SESSION_ID = 'boom') THEN EXCEPTION BOOM; "
        "UPDATE LOCKS SET N = N + 1 WHERE ID = :NAS_PORT; "
        "STATUS = 0; MAXAMOUNT = 0; KALM_SESSIONID = 1; SUSPEND;");
}

Bytes Start(std::uint8_t identifier, const std::string& session, std::uint32_t lockRow = 2,
            const std::string& nasIp = "127.0.0.1") {
    PacketWriter w(CodeAccountingRequest, identifier, {});
    w.AddInteger(AttrAcctStatusType, 1)
        .AddAddress(AttrNasIpAddress, nasIp)
        .AddText(AttrAcctSessionId, session)
        .AddInteger(AttrNasPort, lockRow);
    return SignedRequest(w);
}

class GroupTest : public HandlerTest {
protected:
    void SetUp() override {
        PrepareMarks(db_);
        HandlerTest::SetUp();
    }

    std::vector<Outcome> Handle(const std::vector<Bytes>& datagrams) {
        std::vector<Request> requests;
        for (const Bytes& d : datagrams) requests.push_back(Decode(d));
        return HandleRequests(requests, settings_, *gateway_, *senders_);
    }
    static std::vector<bool> Answered(const std::vector<Outcome>& outcomes) {
        std::vector<bool> answered;
        for (const Outcome& o : outcomes) answered.push_back(o.Reply.has_value());
        return answered;
    }
    static std::string Sessions(const BillingDatabase& db) {
        return db.Scalar("SELECT CAST(LIST(SESSION_ID) AS VARCHAR(200)) FROM "
                         "(SELECT SESSION_ID FROM MARKS ORDER BY SESSION_ID)");
    }
    static std::string Marks(const BillingDatabase& db) {
        return db.Scalar("SELECT COUNT(*) || '/' || COUNT(DISTINCT TX) FROM MARKS");
    }
};

TEST_F(GroupTest, RequestsOfTwoDatabasesGoInOneTransactionEach) {
    BillingDatabase second;
    PrepareMarks(second);
    NasEntry other = settings_.Nas[0];
    other.NasIP = "127.0.0.2";
    other.DBConnectionIndex = 1;
    settings_.Nas.push_back(other);
    gateway_->AddConnection(second.Parameters());

    PacketWriter refused = AccessRequest(5, "nobody", "x");
    auto outcomes = Handle({Start(1, "a1"), Start(2, "b1", 2, "127.0.0.2"), refused.Take(), Start(3, "a2"),
                                  Start(4, "b2", 2, "127.0.0.2")});
    EXPECT_EQ(Answered(outcomes), (std::vector<bool>{true, true, true, true, true}));
    EXPECT_EQ(outcomes[2].Reply->Bytes()[0], CodeAccessReject);
    for (const auto& o : outcomes) EXPECT_FALSE(o.Failure.has_value());
    CloseGateway();
    // Two marks in one transaction in each database.
    EXPECT_EQ(Marks(db_), "2/1");
    EXPECT_EQ(Marks(second), "2/1");
}

// A group's transaction starts while the last group commits, yet sees what it committed: erin's
// 10.00 buys one call, admitted in the first group and so refused in the next.
TEST_F(GroupTest, ConsecutiveGroupsSeeEachOthersReservations) {
    auto first = Handle({AccessRequest(1, "erin", "siren").Take(), Start(2, "g1")});
    auto second = Handle({AccessRequest(3, "erin", "siren").Take(), Start(4, "g2")});
    EXPECT_EQ(Answered(first), (std::vector<bool>{true, true}));
    EXPECT_EQ(Answered(second), (std::vector<bool>{true, true}));
    EXPECT_EQ(first[0].Reply->Bytes()[0], CodeAccessAccept);
    EXPECT_EQ(second[0].Reply->Bytes()[0], CodeAccessReject);
}

// The first call of a group has no savepoint of its own: its transaction is undone instead.
TEST_F(GroupTest, AFailingCallIsUndoneAloneAndTheOthersCommit) {
    for (const std::size_t failing : {0u, 1u, 2u}) {
        SCOPED_TRACE(failing);
        std::vector<Bytes> datagrams;
        std::vector<bool> answered;
        for (std::size_t i = 0; i < 3; ++i) {
            const auto id = static_cast<std::uint8_t>(10 * failing + i);
            datagrams.push_back(Start(id, i == failing ? "boom" : "s" + std::to_string(i)));
            answered.push_back(i != failing);
        }
        auto outcomes = Handle(datagrams);
        EXPECT_EQ(Answered(outcomes), answered);
        EXPECT_TRUE(log_.Contains("NO RESPONSE.  Database error: STATUS=UNKNOWN"));
        CloseGateway();
        EXPECT_EQ(Marks(db_), "2/1");
        EXPECT_EQ(Sessions(db_).find("boom"), std::string::npos);
        db_.Execute("DELETE FROM MARKS;\nCOMMIT;\n");
        OpenGateway(db_.Parameters());
    }
}

TEST_F(GroupTest, AFailedCommitIsRedoneCallByCallAndRecordsEachOnce) {
    // The commit of any transaction with more than one mark fails.
    CloseGateway();
    db_.Execute("SET TERM ^ ;\nCREATE TRIGGER ONE_MARK_A_COMMIT ON TRANSACTION COMMIT AS BEGIN "
                "IF ((SELECT COUNT(*) FROM MARKS WHERE TX = CURRENT_TRANSACTION) > 1) THEN EXCEPTION BOOM; "
                "END^\nSET TERM ; ^\nCOMMIT;\n");
    OpenGateway(db_.Parameters());
    auto outcomes = Handle({Start(1, "s1"), Start(2, "s2"), Start(3, "s3")});
    EXPECT_EQ(Answered(outcomes), (std::vector<bool>{true, true, true}));
    bool commitFailed = false;
    for (const auto& line : log_.Lines()) commitFailed |= line.starts_with("Database error (COMMIT). SQLCode = ");
    EXPECT_TRUE(commitFailed) << log_.Raw();
    CloseGateway();
    EXPECT_EQ(Marks(db_), "3/3");
}

TEST_F(GroupTest, ALockConflictIsRunAloneAfterTheGroup) {
    // Another transaction holds LOCKS row 1 until the test ends it.
    FbClient client;
    FbDatabase other(client);
    other.DatabaseName = db_.Path();
    other.Params = {{"user_name", "SYSDBA"}};
    other.Open();
    FbTransaction holder(other);
    holder.Params = {"concurrency", "nowait"};
    holder.StartTransaction();
    holder.ExecuteStatement("UPDATE LOCKS SET N = N WHERE ID = 1");

    const auto conflicts = [&] {
        int said = 0;
        for (const auto& line : log_.Lines()) {
            said += line.starts_with("Database error (ACCOUNTING_REQUEST). SQLCode = -913, ") &&
                    line.find("update conflicts with concurrent update") != std::string::npos;
        }
        return said;
    };
    // Held for good: it runs again alone, as often as the bound allows, and is said once.
    auto outcomes = Handle({Start(1, "s1"), Start(2, "locked", 1), Start(3, "s3")});
    EXPECT_EQ(Answered(outcomes), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(conflicts(), 1) << log_.Raw();

    // Held for a moment, as by another partition's group: it gets through, without a word.
    std::thread ender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        holder.Rollback();
    });
    const auto again = Handle({Start(2, "locked", 1), Start(4, "s4")});
    ender.join();
    EXPECT_EQ(Answered(again), (std::vector<bool>{true, true}));
    EXPECT_EQ(conflicts(), 1) << log_.Raw();
    other.Close();
    CloseGateway();
    EXPECT_EQ(Sessions(db_), "locked,s1,s3,s4");
}

TEST_F(GroupTest, ARequestWithoutADatabaseCallKeepsItsPlace) {
    PacketWriter stranger(CodeAccountingRequest, 2, {});
    stranger.AddInteger(AttrAcctStatusType, 1).AddAddress(AttrNasIpAddress, "10.9.9.9");
    auto outcomes = Handle({Start(1, "s1"), SignedRequest(stranger), Start(3, "s3", 2)});
    EXPECT_EQ(Answered(outcomes), (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(outcomes[1].Failure.has_value());
    EXPECT_EQ(outcomes[0].Reply->Bytes()[1], 1);
    EXPECT_EQ(outcomes[2].Reply->Bytes()[1], 3);
}

using GroupServerTest = ServerTest;

// A NAS flushing its accounting: what queues while the database works goes in groups, and every
// request is answered and recorded once.
TEST_F(GroupServerTest, ABurstIsAnsweredAndRecordedOnce) {
    constexpr int Count = 60;
    for (int i = 0; i < Count; ++i) {
        client_.Send(Start(static_cast<std::uint8_t>(i), "burst-" + std::to_string(i)), AccountingPort());
    }
    std::set<std::uint8_t> answered;
    for (int i = 0; i < Count; ++i) {
        const auto reply = client_.Receive(5000);
        if (!reply) break;
        EXPECT_EQ((*reply)[0], CodeAccountingResponse);
        answered.insert((*reply)[1]);
    }
    EXPECT_EQ(answered.size(), static_cast<std::size_t>(Count));
    StopServer();
    EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM CALL_RECORDS WHERE ACCT_SESSION_ID STARTING WITH 'burst-'"),
              std::to_string(Count));
}

// The first request's commit held open while a second request comes: neither is answered before
// its own commit, and the second, which runs only once the first's commit has returned, never
// overtakes it. A first commit that fails leaves its request unanswered, so the NAS sends it again.
TEST_F(GroupServerTest, NoReplyLeavesBeforeItsCommitNorOvertakesAnEarlierOne) {
    for (const bool commitFails : {false, true}) {
        SCOPED_TRACE(commitFails ? "the held commit fails" : "the held commit goes through");
        std::binary_semaphore held{0};
        std::binary_semaphore release{0};
        std::atomic<int> commits{0};
        StartServer(db_.Parameters(), [&](CommitStep step) {
            if (step != CommitStep::BeforeCommit || commits.fetch_add(1) != 0) return;
            held.release();
            // Bounded, so a lane that never gets here cannot hang the test's end.
            (void)release.try_acquire_for(std::chrono::seconds(10));
            if (commitFails) throw std::runtime_error("commit refused by the test");
        });
        const std::string prefix = commitFails ? "failed-" : "held-";
        const Bytes first = Start(1, prefix + "1");
        client_.Send(first, AccountingPort());
        ASSERT_TRUE(held.try_acquire_for(std::chrono::seconds(5)));
        client_.Send(Start(2, prefix + "2"), AccountingPort());
        EXPECT_FALSE(client_.Receive(300).has_value()) << "a reply left while the first commit was held";
        release.release();

        const std::vector<int> expected = commitFails ? std::vector<int>{2} : std::vector<int>{1, 2};
        std::vector<int> order;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto reply = client_.Receive(5000);
            if (!reply) break;
            order.push_back((*reply)[1]);
        }
        EXPECT_EQ(order, expected);
        EXPECT_FALSE(client_.Receive(300).has_value());
        if (commitFails) {
            const auto again = Exchange(first, true);
            ASSERT_TRUE(again.has_value());
            EXPECT_EQ(again->Identifier(), 1);
        }
        StopServer();
        for (const char* n : {"1", "2"}) {
            EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM CALL_RECORDS WHERE ACCT_SESSION_ID = '" + prefix + n + "'"), "1")
                << prefix << n;
        }
    }
}

}  // namespace
}  // namespace rad::test
