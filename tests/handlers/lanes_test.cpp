// A lane per database: two NAS on two real databases, one of which is slow; the other NAS's
// requests do not wait behind it, and each database hears its own heartbeat.
#include <memory>

#include "logging/process_log.h"
#include "radius/subscriber_key.h"
#include "server_fixture.h"

namespace rad::test {
namespace {

constexpr std::uint32_t SecondNas = 0x7F000002;

// A call that keeps the engine busy for two seconds before it answers (its start time kept in an
// output column, as the body can declare no variable).
constexpr const char* SlowReturns =
    "STATUS INTEGER, MAXAMOUNT INTEGER, KALM_SESSIONID INTEGER, STARTED TIMESTAMP";
constexpr const char* SlowAccounting =
    "STARTED = CAST('NOW' AS TIMESTAMP); "
    "WHILE (DATEDIFF(MILLISECOND FROM STARTED TO CAST('NOW' AS TIMESTAMP)) < 2000) DO STATUS = 0; "
    "STATUS = 0; MAXAMOUNT = 0; KALM_SESSIONID = 1; SUSPEND;";

Settings TwoDatabases() {
    Settings settings = TestSettings();
    NasEntry second = settings.Nas[0];
    second.Section = "NAS_SECOND";
    second.NasIP = "127.0.0.2";
    second.Sources = {*NasIpSource(second.NasIP)};
    second.DBConnectionIndex = 1;
    settings.Nas.push_back(second);
    // The trace, which says when a lane takes a request.
    settings.LogLevels = 0x03;
    return settings;
}

class LanesTest : public testing::Test {
  protected:
    void SetUp() override {
        saved_ = LogLevels;
        LogLevels = settings_.LogLevels;
    }
    void TearDown() override {
        Stop();
        LogLevels = saved_;
    }

    void Start() {
        gateway_ = std::make_unique<BillingGateway>();
        gateway_->AddConnection(first_.Parameters());
        gateway_->AddConnection(second_.Parameters());
        processor_ = std::make_unique<BillingProcessor>(settings_, *gateway_, lines_);
        transport_ = std::make_unique<RadiusTransport>(settings_, lines_, *processor_, 16);
        ASSERT_EQ(transport_->BindAccess(0, "127.0.0.1"), 0);
        ASSERT_EQ(transport_->BindAccounting(0, "127.0.0.1"), 0);
    }
    void Stop() {
        if (gateway_) gateway_->BeginStop();
        transport_.reset();
        processor_.reset();
        gateway_.reset();
    }
    std::uint16_t Port(bool accounting) {
        return transport_->Listener(accounting ? EndpointKind::Accounting : EndpointKind::Access).LocalAddress().Port;
    }

    LogCapture log_;
    BillingDatabase first_;
    BillingDatabase second_;
    const Settings settings_ = TwoDatabases();
    SenderLines lines_{1000, 1000};
    std::unique_ptr<BillingGateway> gateway_;
    std::unique_ptr<BillingProcessor> processor_;
    std::unique_ptr<RadiusTransport> transport_;

  private:
    std::uint8_t saved_ = 0;
};

TEST_F(LanesTest, EachPartitionOfEachDatabaseHasItsLaneAndRequestsNoDatabaseServesGoByTheLast) {
    Settings settings = settings_;
    NasEntry orphan = settings.Nas[0];
    orphan.DBConnectionIndex = 7;  // no such database section
    settings.Nas.push_back(orphan);
    BillingGateway gateway;
    gateway.AddConnection(first_.Parameters(), 3);
    gateway.AddConnection(second_.Parameters());
    BillingProcessor processor(settings, gateway, lines_);
    ASSERT_EQ(processor.LaneCount(), 5u);
    // Lanes 0 to 2 are the first database's partitions, 3 the second's, 4 the last.
    const auto user = [](const char* name) { return AccessRequest(1, name, "p").Take(); };
    const Bytes noKey = AccountingRequest(1, 1).Take();
    const struct {
        std::int32_t nas;
        Bytes datagram;
        std::size_t lane;
    } cases[] = {
        {0, user("alice"), SubscriberPartition(user("alice"), 3)},
        {0, user("bob"), SubscriberPartition(user("bob"), 3)},
        {0, noKey, 0},
        {1, user("alice"), 3},
        {2, user("alice"), 4},
        {-1, user("alice"), 4},
        {3, noKey, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(processor.LaneOf(c.nas, c.datagram), c.lane) << "NAS " << c.nas;
    // The first database's partitions share its queue's room.
    const std::size_t shares[] = {3, 3, 3, 1, 1};
    for (std::size_t lane = 0; lane < 5; ++lane)
        EXPECT_EQ(processor.QueueShares(lane), shares[lane]) << lane;
}

TEST_F(LanesTest, ASlowDatabaseHoldsUpOnlyItsOwnNas) {
    second_.ReplaceAccountingProcedure(SlowReturns, SlowAccounting);
    Start();
    ASSERT_EQ(transport_->LaneCount(), 3u);
    UdpClient first;
    UdpClient second(SecondNas);

    PacketWriter slow(CodeAccountingRequest, 1, {});
    slow.AddInteger(AttrAcctStatusType, 1)
        .AddAddress(AttrNasIpAddress, "127.0.0.2")
        .AddText(AttrAcctSessionId, "slow");
    second.Send(SignedRequest(slow), Port(true));
    // The second database's lane has taken it and is in the call.
    ASSERT_TRUE(WaitUntil(
        [&] { return log_.Raw().find("befor Accounting_Request_Code") != std::string::npos; }));

    // Meanwhile the first NAS is answered, request after request, by its database (alice's
    // balance is reserved by the first few, so the later ones are refused).
    for (std::uint8_t id = 1; id <= 10; ++id) {
        first.Send(AccessRequest(id, "alice", "wonderland").Take(), Port(false));
        const auto reply = first.Receive(5000);
        ASSERT_TRUE(reply.has_value()) << "request " << int(id);
        EXPECT_TRUE((*reply)[0] == CodeAccessAccept || (*reply)[0] == CodeAccessReject)
            << int((*reply)[0]);
    }
    EXPECT_FALSE(second.Receive(0).has_value())
        << "the slow call ended before the other NAS was served";

    // The slow lane ends its call and answers in its turn.
    const auto reply = second.Receive(10000);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)[0], CodeAccountingResponse);
    Stop();

    // Each database heard the start and the stop from its own lane, once.
    for (const BillingDatabase* db : {&first_, &second_}) {
        EXPECT_EQ(db->Scalar("SELECT COUNT(*) FROM HEARTBEATS WHERE OPOLDID = -1 AND OPNEWID = 5"),
                  "1");
        EXPECT_EQ(db->Scalar("SELECT COUNT(*) FROM HEARTBEATS WHERE OPOLDID = 5 AND OPNEWID = -1"),
                  "1");
    }
}

}  // namespace
}  // namespace rad::test
