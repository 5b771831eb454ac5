// A lane's queue under more than it can take: bounded in datagrams and bytes (accounting's
// bound, and a quarter of it beside for access), Access-Requests taken ahead of accounting, and
// Access-Requests too old to matter dropped while accounting is kept however late.
#include <gtest/gtest.h>

#include <thread>

#include "logging/process_log.h"
#include "support/log_capture.h"
#include "support/udp_client.h"
#include "transport/fake_processor.h"
#include "transport/radius_transport.h"

namespace rad {
namespace {

using test::FakeProcessor;
using test::Packet;

class QueueLimitsTest : public testing::Test {
  protected:
    void SetUp() override {
        saved_ = LogLevels;
        LogLevels = ErrorsOnly;
    }
    void TearDown() override { LogLevels = saved_; }

    std::unique_ptr<RadiusTransport> Start(FakeProcessor& processor, const QueueLimits& limits) {
        auto transport =
            std::make_unique<RadiusTransport>(processor.settings, processor.lines, processor, 1,
                                              ReplyCacheLimits{std::chrono::seconds(0)}, limits);
        EXPECT_EQ(transport->BindAccess(0, "127.0.0.1"), 0);
        port_ = transport->Listener(EndpointKind::Access).LocalAddress().Port;
        return transport;
    }

    bool LogHas(const test::LogCapture& log, const std::string& start) const {
        for (const auto& line : log.Lines()) {
            if (line.starts_with(start)) return true;
        }
        return false;
    }

    test::UdpClient client_;
    std::uint16_t port_ = 0;

  private:
    std::uint8_t saved_ = 0;
};

// The test's datagrams name no NAS: the report counts them as an unknown NAS's.
TEST_F(QueueLimitsTest, AFullQueueDropsWhatComesUnreadAndSaysFromWhom) {
    const std::size_t packetCost = Packet(4, 1).size() + QueuedDatagramOverhead;
    struct Case {
        const char* name;
        QueueLimits limits;
        std::size_t queued;
    };
    const Case cases[] = {
        {"by datagrams", {3, 1 << 20, std::chrono::seconds(0)}, 3},
        {"by bytes", {1000, 2 * packetCost, std::chrono::seconds(0)}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        FakeProcessor processor;
        auto transport = Start(processor, c.limits);
        processor.Hold();
        client_.Send(Packet(4, 1), port_);
        ASSERT_TRUE(test::WaitUntil([&] { return processor.Seen().size() == 1; }));
        for (std::uint8_t id = 2; id <= 11; ++id) client_.Send(Packet(4, id), port_);
        ASSERT_TRUE(test::WaitUntil(
            [&] { return LogHas(log, "Queue full") || transport->LaneAt(0).QueueLength() > 0; }));
        std::this_thread::sleep_for(
            std::chrono::milliseconds(200));  // every datagram has reached the intake
        processor.Release();
        ASSERT_TRUE(test::WaitUntil([&] { return processor.finished == 1 + c.queued; }));
        ASSERT_TRUE(test::WaitUntil([&] { return LogHas(log, "Queue full"); })) << log.Raw();
        EXPECT_EQ(processor.Seen().size(), 1 + c.queued);
        const std::string dropped = std::to_string(10 - c.queued);
        EXPECT_TRUE(LogHas(log, "Queue full (" + std::to_string(c.limits.Datagrams) +
                                    " datagrams, " + std::to_string(c.limits.Bytes) +
                                    " bytes at most): " + dropped +
                                    " datagrams dropped unread, from an unknown NAS: " + dropped))
            << log.Raw();
        transport.reset();
    }
}

TEST_F(QueueLimitsTest, AnAccessRequestThatWaitedTooLongIsDroppedAccountingIsNot) {
    test::LogCapture log;
    FakeProcessor processor;
    auto transport = Start(processor, {1000, 1 << 20, std::chrono::seconds(1)});
    processor.Hold();
    client_.Send(Packet(4, 1), port_);
    ASSERT_TRUE(test::WaitUntil([&] { return processor.Seen().size() == 1; }));
    client_.Send(Packet(1, 2), port_);
    client_.Send(Packet(4, 3), port_);
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    client_.Send(Packet(1, 4), port_);  // fresh: answered
    ASSERT_TRUE(test::WaitUntil([&] { return transport->LaneAt(0).QueueLength() == 3; }));
    processor.Release();
    ASSERT_TRUE(test::WaitUntil([&] { return processor.finished == 3; }));
    ASSERT_TRUE(test::WaitUntil([&] { return LogHas(log, "1 Access-Requests dropped"); }));
    // The fresh Access-Request goes ahead of the accounting queued before it.
    const auto seen = processor.Seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].Identifier, 4);
    EXPECT_EQ(seen[2].Identifier, 3);
    EXPECT_TRUE(LogHas(log, "1 Access-Requests dropped unanswered: queued longer than 1 s"))
        << log.Raw();
}

// An accounting burst fills its own room; an Access-Request that comes after it finds room of its
// own and is taken next.
TEST_F(QueueLimitsTest, AnAccessRequestAfterAnAccountingBurstIsTakenNext) {
    test::LogCapture log;
    FakeProcessor processor;
    auto transport = Start(processor, {100, 1 << 20, std::chrono::seconds(0)});
    processor.Hold();
    client_.Send(Packet(4, 1), port_);
    ASSERT_TRUE(test::WaitUntil([&] { return processor.Seen().size() == 1; }));
    for (int i = 0; i < 200; ++i)
        client_.Send(Packet(4, static_cast<std::uint8_t>(2 + i % 200)), port_);
    client_.Send(Packet(1, 250), port_);
    ASSERT_TRUE(test::WaitUntil([&] { return transport->LaneAt(0).QueueLength() == 101; }))
        << transport->LaneAt(0).QueueLength();
    processor.Release();
    ASSERT_TRUE(test::WaitUntil([&] { return processor.finished == 102; }));
    const auto seen = processor.Seen();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[1].Code, 1);
    EXPECT_EQ(seen[1].Identifier, 250);
}

}  // namespace
}  // namespace rad
