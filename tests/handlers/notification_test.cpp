/*
 * Checks when a running notification sends its start, repeat and stop notices, and what the two
 * ids in each notice say. A start has -1 as the old id, a repeat has the same id on both sides,
 * and a stop has -1 as the new id. The first tests drive the notification alone through a harness;
 * the last runs a whole server and reads the rows its notices left in the database.
 */
#include "handlers/running_notification.h"

#include <stdexcept>

#include "server_fixture.h"

namespace rad::test {
namespace {

// A notification driven by a clock the test turns by hand.
struct Harness {
    std::uint32_t now = 1000;
    std::vector<RunningNotice> sent;
    bool failNext = false;
    // The callbacks hold this harness by address, so it must stay where it was built. The members
    // they use are declared earlier and so exist before the notification does.
    RunningNotification notification{5, 7,
                                     [this](const RunningNotice& n) {
                                         if (failNext) {
                                             // Cleared before the throw, so one failure is
                                             // followed by a send that works.
                                             failNext = false;
                                             throw std::runtime_error("gateway failed");
                                         }
                                         sent.push_back(n);
                                     },
                                     [this] { return now; }, [] { return 46370.5; }};
};

TEST(RunningNotification, StartThenEveryTenMinutesThenStop) {
    Harness h;
    h.notification.Step();
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_EQ(h.sent[0].OpOldId, -1);
    EXPECT_EQ(h.sent[0].OpNewId, 5);
    EXPECT_EQ(h.sent[0].ClientId, 7);
    EXPECT_EQ(h.sent[0].AppType, 3);
    EXPECT_EQ(h.sent[0].NotifyTime, 46370.5);
    h.now += 599999;
    h.notification.Step();
    EXPECT_EQ(h.sent.size(), 1u);
    h.now += 1;
    h.notification.Step();
    ASSERT_EQ(h.sent.size(), 2u);
    EXPECT_EQ(h.sent[1].OpOldId, 5);
    EXPECT_EQ(h.sent[1].OpNewId, 5);
    h.notification.Final();
    ASSERT_EQ(h.sent.size(), 3u);
    EXPECT_EQ(h.sent[2].OpOldId, 5);
    EXPECT_EQ(h.sent[2].OpNewId, -1);
}

TEST(RunningNotification, PeriodHoldsAcrossTheWrapOfTheTickCount) {
    Harness h;
    h.now = 0xFFFFFF00u;
    h.notification.Step();
    // The start was 256 ms before the wrap, so the clock now reads 599743 and the unsigned
    // difference is 599743 + 256 = 599999.
    h.now = 600000 - 0x100 - 1;  // one millisecond short of ten minutes after the wrap
    h.notification.Step();
    EXPECT_EQ(h.sent.size(), 1u);
    h.now += 1;
    h.notification.Step();
    EXPECT_EQ(h.sent.size(), 2u);
}

TEST(RunningNotification, NothingWhenTheStartNeverWentOut) {
    Harness h;
    h.notification.Final();
    EXPECT_TRUE(h.sent.empty());
    h.failNext = true;
    EXPECT_THROW(h.notification.Step(), std::runtime_error);
    EXPECT_TRUE(h.notification.NotificationPending());
    h.notification.Final();
    EXPECT_TRUE(h.sent.empty());
    // The failed start is tried again at the next pass.
    h.notification.Step();
    EXPECT_EQ(h.sent.size(), 1u);
}

using ServerNotificationTest = ServerTest;

TEST_F(ServerNotificationTest, StartRowAtOnceAndStopRowAtShutdown) {
    // The start goes out at its lane's first pass; the first answered request proves it ran.
    ASSERT_TRUE(Exchange(AccessRequest(1, "nobody", "x").Take(), false).has_value());
    // The stop row is written during shutdown, so the rows can be counted only after it.
    StopServer();
    EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM HEARTBEATS"), "2");
    EXPECT_EQ(db_.Scalar("SELECT OPOLDID || '/' || OPNEWID || '/' || CLIENTID || '/' || APPTYPE FROM HEARTBEATS "
                         "ORDER BY ID"),
              "-1/5/7/3");
    EXPECT_EQ(db_.Scalar("SELECT OPOLDID || '/' || OPNEWID FROM HEARTBEATS ORDER BY ID DESC"), "5/-1");
}

}  // namespace
}  // namespace rad::test
