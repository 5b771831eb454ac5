// Database calls bounded in time, against a Firebird server the test freezes.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "database/billing_gateway.h"
#include "logging/process_log.h"
#include "support/firebird_server_test.h"
#include "support/log_capture.h"

namespace rad {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Whole milliseconds on the steady clock, so a change of the system time cannot disturb the
// bounds. The cast cuts off fractions: 899.9 ms reads as 899.
long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

class TimeoutTest : public test::FirebirdServerTest {
protected:
    // True means that the procedure ran and its row came back, not that the user was let in:
    // status "1" is what these tests expect for "nobody". The outputs are new for each call, so a
    // failed call cannot pass on the status of an earlier one.
    static bool Answered(BillingGateway& gateway, const NasEntry& nas) {
        AccessInputs in;
        in.UserName = "nobody";
        AccessOutputs out;
        gateway.AccessRequest(TargetOf(nas), in, out);
        return out.Status == "1";
    }

    // Asks every tenth of a second until the database decides again, for a bounded time.
    static bool AnsweredAgainWithin(BillingGateway& gateway, const NasEntry& nas, std::chrono::seconds bound) {
        // The bound is looked at between calls, so a call begun just before the deadline can
        // overrun it by its own length.
        const auto deadline = Clock::now() + bound;
        while (Clock::now() < deadline) {
            if (Answered(gateway, nas)) return true;
            std::this_thread::sleep_for(milliseconds(100));
        }
        return false;
    }

    // Compares the start of the line because some messages go on with text that varies, such as
    // what follows "answers again after ".
    bool LogHas(const std::string& start) const {
        for (const auto& line : log_.Lines()) {
            if (line.starts_with(start)) return true;
        }
        return false;
    }

    test::LogCapture log_;
};

TEST_F(TimeoutTest, AFrozenServerFailsItsCallsInTimeThenAtOnceUntilItAnswersAgain) {
    BillingGateway gateway(std::chrono::seconds(1));
    gateway.AddConnection(ServerParameters());
    NasEntry nas;
    nas.ReconnectAttemptCount = 3;
    // Opens the connection while the server still answers; the failure after the freeze then comes
    // from a call on an open connection, not from a first attach.
    ASSERT_TRUE(Answered(gateway, nas));

    server_.Freeze();
    auto start = Clock::now();
    EXPECT_FALSE(Answered(gateway, nas));
    const long long first = MillisecondsSince(start);
    // With a limit of 1 s, 900 ms shows that the call did wait for the server. The upper bound
    // shows that the three attempts did not each wait as well: 1 s for the call and 1 s for each
    // attempt would make 4 s.
    EXPECT_GE(first, 900);
    EXPECT_LT(first, 2500) << "the call was not cut off in time";
    const std::string down = "Database 127.0.0.1:" + db_.Path() + " not answering (no answer within 1 s)";
    EXPECT_TRUE(LogHas(down)) << log_.Raw();

    // While it is down, no call waits, reconnection attempts or not.
    start = Clock::now();
    // The five calls share 200 ms, so a single one waiting out the 1 s limit would break the
    // bound.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(Answered(gateway, nas));
    EXPECT_LT(MillisecondsSince(start), 200);

    server_.Thaw();
    EXPECT_TRUE(AnsweredAgainWithin(gateway, nas, std::chrono::seconds(10)));
    EXPECT_TRUE(LogHas("Database 127.0.0.1:" + db_.Path() + " answers again after ")) << log_.Raw();
}

// The limit of 60 s lies far beyond the test's own waits, so a call that ends within them was
// ended by the stop and not by its time running out.
TEST_F(TimeoutTest, AStopCutsOffACallToAFrozenServer) {
    auto gateway = std::make_unique<BillingGateway>(std::chrono::seconds(60));
    gateway->AddConnection(ServerParameters());
    NasEntry nas;
    ASSERT_TRUE(Answered(*gateway, nas));
    server_.Freeze();
    auto call = std::async(std::launch::async, [&] { return Answered(*gateway, nas); });
    // Still pending after half a second: the call is held by the frozen server before the stop
    // begins.
    EXPECT_EQ(call.wait_for(milliseconds(500)), std::future_status::timeout);
    const auto start = Clock::now();
    gateway->BeginStop();
    ASSERT_EQ(call.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    // The result is taken before the gateway is destroyed, as the other thread uses the gateway by
    // reference until its call returns.
    EXPECT_FALSE(call.get());
    gateway.reset();
    // Covers the stop, the return of the call and the gateway's destructor together.
    EXPECT_LT(MillisecondsSince(start), 2000);
}

// Each connection has its own watchdog, as each database its own lane: while one database is
// frozen, the calls to another go on from another thread, and the frozen one's call is still cut
// off in time.
TEST_F(TimeoutTest, AFrozenServerHoldsUpOnlyTheCallsToItsOwnDatabase) {
    // Declared before the gateway, so it is destroyed after it.
    test::BillingDatabase local;
    BillingGateway gateway(std::chrono::seconds(3));
    gateway.AddConnection(local.Parameters());
    gateway.AddConnection(ServerParameters());
    NasEntry near;
    // The indexes follow the order of the AddConnection calls: 0 is the local database, 1 the one
    // behind the server that gets frozen.
    near.DBConnectionIndex = 0;
    NasEntry frozen;
    frozen.DBConnectionIndex = 1;
    ASSERT_TRUE(Answered(gateway, near));
    ASSERT_TRUE(Answered(gateway, frozen));

    server_.Freeze();
    auto stuck = std::async(std::launch::async, [&] { return Answered(gateway, frozen); });
    ASSERT_EQ(stuck.wait_for(milliseconds(200)), std::future_status::timeout);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(Answered(gateway, near)) << i;
    // A wait of zero only asks for the state. The ten answers prove something only if the frozen
    // call was still pending when the last of them came.
    EXPECT_EQ(stuck.wait_for(milliseconds(0)), std::future_status::timeout) << "the frozen call ended first";
    ASSERT_EQ(stuck.wait_for(std::chrono::seconds(6)), std::future_status::ready) << "the frozen call was not cut off";
    EXPECT_FALSE(stuck.get());
    EXPECT_TRUE(LogHas("Database 127.0.0.1:" + db_.Path() + " not answering (no answer within 3 s)")) << log_.Raw();
    EXPECT_TRUE(Answered(gateway, near));
}

TEST_F(TimeoutTest, AServerThatCannotBeReachedIsNotWaitedForByEveryCall) {
    BillingGateway gateway(std::chrono::seconds(1));
    gateway.AddConnection(ServerParameters());
    NasEntry nas;
    nas.ReconnectAttemptCount = 3;
    ASSERT_TRUE(Answered(gateway, nas));
    // A killed server, unlike a frozen one, fails the connecting itself, so the line gives "cannot
    // connect" as its reason instead of the time limit.
    server_.Kill();
    EXPECT_FALSE(Answered(gateway, nas));
    EXPECT_TRUE(LogHas("Database 127.0.0.1:" + db_.Path() + " not answering (cannot connect)")) << log_.Raw();
    ASSERT_TRUE(server_.Start());
    EXPECT_TRUE(AnsweredAgainWithin(gateway, nas, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace rad
