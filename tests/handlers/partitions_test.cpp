// A database section served by several partitions: the whole server in the test process on the
// reference database, bursts from one NAS. One subscriber's requests keep their order and see
// each other; different subscribers' calls that touch one row are run again, never answered
// twice; a frozen partition holds up only its own subscribers.
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "radius/subscriber_key.h"
#include "server_fixture.h"

namespace rad::test {
namespace {

constexpr std::size_t Partitions = 4;

// Every accounting call notes, in the order the engine runs them, whose it was (its Class, else
// its Acct-Session-Id) and its Acct-Session-Time; conflict: each call also updates one shared
// row, so calls of different partitions at the same time meet each other's locks.
void RecordArrivals(const BillingDatabase& db, bool conflict) {
    db.Execute("CREATE TABLE ARRIVALS (N INTEGER, OWNER VARCHAR(253), SEQ INTEGER);\n"
               "CREATE TABLE SHARED (ID INTEGER, N INTEGER);\nCREATE SEQUENCE ARRIVAL_SEQ;\nCOMMIT;\n"
               "INSERT INTO SHARED VALUES (1, 0);\nCOMMIT;\n");
    db.ReplaceAccountingProcedure(
        "STATUS INTEGER, MAXAMOUNT INTEGER, KALM_SESSIONID INTEGER",
        std::string(conflict ? "UPDATE SHARED SET N = N + 1 WHERE ID = 1; " : "") +
            "INSERT INTO ARRIVALS VALUES (NEXT VALUE FOR ARRIVAL_SEQ, "
            "COALESCE(NULLIF(:SESSIONID, ''), NULLIF(:ACCT_SESSION_ID, ''), ''), :ACCT_SESSION_TIME); "
            "STATUS = 0; MAXAMOUNT = 0; KALM_SESSIONID = 0; SUSPEND;");
}

class PartitionsTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        StopServer();
        partitions_ = Partitions;
    }

    // Sends them all at once from one NAS, then collects the replies; a request left unanswered
    // is sent again, as a NAS would, at most twice. Gives the codes of the replies each identifier
    // got, a late second reply among them.
    std::map<std::uint8_t, std::vector<std::uint8_t>> Burst(const std::vector<Bytes>& requests, bool accountingPort) {
        std::map<std::uint8_t, std::vector<std::uint8_t>> replies;
        for (int attempt = 0; attempt < 3 && replies.size() < requests.size(); ++attempt) {
            for (const Bytes& r : requests) {
                if (!replies.contains(r[1])) client_.Send(r, accountingPort ? AccountingPort() : AccessPort());
            }
            while (replies.size() < requests.size()) {
                const auto reply = client_.Receive(attempt < 2 ? 3000 : 5000);
                if (!reply) break;
                replies[(*reply)[1]].push_back((*reply)[0]);
            }
        }
        while (const auto late = client_.Receive(300)) replies[(*late)[1]].push_back((*late)[0]);
        return replies;
    }
};

TEST_F(PartitionsTest, OneSubscribersRequestsKeepTheirArrivalOrder) {
    RecordArrivals(db_, false);
    StartServer(db_.Parameters());
    // Six records each of eight subscribers, interleaved, in one burst; whose they are as each key
    // kind names them.
    const struct {
        const char* name;
        bool userName, classValue, sessionId;
    } kinds[] = {{"User-Name", true, false, true},
                 {"Class only", false, true, true},
                 {"Acct-Session-Id only", false, false, true},
                 {"none", false, false, false}};
    std::uint32_t sequence = 0;
    std::uint8_t identifier = 0;
    std::vector<Bytes> requests;
    for (const auto& kind : kinds) {
        for (std::uint32_t record = 0; record < 6; ++record) {
            for (int subscriber = 0; subscriber < 8; ++subscriber) {
                const std::string owner = std::string(kind.name).substr(0, 4) + std::to_string(subscriber);
                PacketWriter w = AccountingRequest(++identifier, 3);
                if (kind.userName) w.AddText(AttrUserName, "user" + std::to_string(subscriber));
                if (kind.classValue) w.AddText(AttrClass, owner);
                // Under a Class, a session of its own each: only the Class keeps them together.
                if (kind.sessionId) w.AddText(AttrAcctSessionId, kind.classValue ? "s" + std::to_string(sequence) : owner);
                w.AddInteger(AttrAcctSessionTime, ++sequence);
                requests.push_back(SignedRequest(w));
            }
        }
    }
    const auto replies = Burst(requests, true);
    EXPECT_EQ(replies.size(), requests.size());
    for (const auto& [id, codes] : replies) EXPECT_EQ(codes.size(), 1u) << "request " << int(id);
    StopServer();

    EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM ARRIVALS"), std::to_string(requests.size()));
    // No two records of one owner ran in the other order than they were sent.
    EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM ARRIVALS A JOIN ARRIVALS B ON A.OWNER = B.OWNER "
                         "AND A.N < B.N AND A.SEQ > B.SEQ"),
              "0");
}

TEST_F(PartitionsTest, TwoAdmissionsOfOneSubscriberInOneBurstSeeEachOther) {
    // Ten subscribers whose balance covers one call each, as erin's does.
    std::string insert;
    for (int i = 0; i < 10; ++i) {
        insert += "INSERT INTO SUBSCRIBERS (ID, LOGIN, PASSWD, BALANCE, BLOCKED, TARIFF_ID) VALUES (" +
                  std::to_string(100 + i) + ", 'one" + std::to_string(i) + "', 'pw', 10.00, 0, 1);\n";
    }
    db_.Execute(insert + "COMMIT;\n");
    StartServer(db_.Parameters());
    // Each one's two admissions come at once, the others' around them.
    std::vector<Bytes> requests;
    std::uint8_t identifier = 0;
    for (int i = 0; i < 10; ++i) {
        requests.push_back(AccessRequest(++identifier, "dave", "diver").Take());
        requests.push_back(AccessRequest(++identifier, "one" + std::to_string(i), "pw").Take());
        requests.push_back(AccessRequest(++identifier, "one" + std::to_string(i), "pw").Take());
    }
    const auto codes = Burst(requests, false);
    ASSERT_EQ(codes.size(), requests.size());
    for (std::uint8_t first = 2; first < identifier; first += 3) {
        EXPECT_EQ(codes.at(first), std::vector<std::uint8_t>{CodeAccessAccept}) << "request " << int(first);
        EXPECT_EQ(codes.at(first + 1), std::vector<std::uint8_t>{CodeAccessReject}) << "request " << int(first + 1);
    }
}

TEST_F(PartitionsTest, CallsOfDifferentPartitionsOnOneRowAreRunAgainAndAnsweredOnce) {
    RecordArrivals(db_, true);
    StartServer(db_.Parameters());
    std::vector<Bytes> requests;
    for (std::uint8_t id = 1; id <= 200; ++id) {
        PacketWriter w = AccountingRequest(id, 3);
        w.AddText(AttrUserName, "user" + std::to_string(id % 40)).AddText(AttrAcctSessionId, "s" + std::to_string(id));
        w.AddInteger(AttrAcctSessionTime, id);
        requests.push_back(SignedRequest(w));
    }
    const auto replies = Burst(requests, true);
    EXPECT_EQ(replies.size(), requests.size());
    for (const auto& [id, codes] : replies) EXPECT_EQ(codes.size(), 1u) << "request " << int(id);
    StopServer();
    // Each answered request ran once and is recorded once; the shared row counted every one.
    EXPECT_EQ(db_.Scalar("SELECT COUNT(DISTINCT SEQ) || '/' || COUNT(*) FROM ARRIVALS"), "200/200");
    EXPECT_EQ(db_.Scalar("SELECT N FROM SHARED"), "200");
}

TEST_F(PartitionsTest, AFrozenPartitionHoldsUpOnlyItsOwnSubscribers) {
    // The call for "slow" keeps the engine busy for two seconds.
    db_.ReplaceAccessProcedure("STATUS VARCHAR(10), SESSION_TIMEOUT INTEGER, SESSIONID INTEGER, STARTED TIMESTAMP",
                               "STARTED = CAST('NOW' AS TIMESTAMP); "
                               "WHILE (USER_NAME = 'slow' AND DATEDIFF(MILLISECOND FROM STARTED TO "
                               "CAST('NOW' AS TIMESTAMP)) < 2000) DO STATUS = '0'; "
                               "STATUS = '0'; SESSION_TIMEOUT = 60; SESSIONID = 1; SUSPEND;");
    StartServer(db_.Parameters());
    const auto partitionOf = [](const std::string& user) {
        return SubscriberPartition(AccessRequest(1, user, "p").Take(), Partitions);
    };
    const std::size_t frozen = partitionOf("slow");
    std::string neighbour;  // in the frozen partition
    std::vector<std::string> others;  // in every other
    for (int i = 0; (neighbour.empty() || others.size() < 6) && i < 1000; ++i) {
        const std::string user = "u" + std::to_string(i);
        if (partitionOf(user) == frozen) {
            if (neighbour.empty()) neighbour = user;
        } else if (others.size() < 6) {
            others.push_back(user);
        }
    }
    ASSERT_FALSE(neighbour.empty());

    client_.Send(AccessRequest(1, "slow", "p").Take(), AccessPort());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the slow call is under way
    client_.Send(AccessRequest(2, neighbour, "p").Take(), AccessPort());
    std::uint8_t id = 10;
    for (const std::string& user : others) client_.Send(AccessRequest(++id, user, "p").Take(), AccessPort());
    // The other partitions answer while the frozen one is in its call.
    std::set<std::uint8_t> early;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    while (std::chrono::steady_clock::now() < until && early.size() < others.size()) {
        if (const auto reply = client_.Receive(100)) early.insert((*reply)[1]);
    }
    EXPECT_EQ(early.size(), others.size());
    EXPECT_FALSE(early.contains(1));
    EXPECT_FALSE(early.contains(2)) << "the frozen partition's other subscriber was served before its call ended";
    // Then the frozen partition answers both, in order.
    std::vector<std::uint8_t> late;
    while (late.size() < 2) {
        const auto reply = client_.Receive(5000);
        if (!reply) break;
        late.push_back((*reply)[1]);
    }
    EXPECT_EQ(late, (std::vector<std::uint8_t>{1, 2}));
}

}  // namespace
}  // namespace rad::test
