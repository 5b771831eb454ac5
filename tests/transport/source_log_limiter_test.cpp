/*
 * Checks that one sender can write only so many log lines a minute, and that what was left out is
 * told as a count. Write puts a line out at once while the sender's share lasts and only counts it
 * afterwards. The count comes out once the minute is over, through Flush or ahead of that sender's
 * next line. The first tests set the clock by hand; the last sends real datagrams through a
 * transport.
 */
#include "transport/source_log_limiter.h"

#include <gtest/gtest.h>

#include "logging/process_log.h"
#include "support/log_capture.h"
#include "support/udp_client.h"
#include "transport/fake_processor.h"
#include "transport/radius_transport.h"

namespace rad {
namespace {

constexpr std::uint32_t SenderA = 0x0A000001;  // 10.0.0.1
constexpr std::uint32_t SenderB = 0x0A000002;

class SourceLogLimiterTest : public testing::Test {
protected:
    void SetUp() override {
        saved_ = LogLevels;
        LogLevels = ErrorsOnly;
    }
    void TearDown() override { LogLevels = saved_; }

    std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
    // Three lines a sender, with the minute measured on now_.
    SourceLogLimiter limiter_{3, [this] { return now_; }};
    test::LogCapture log_;

private:
    std::uint8_t saved_ = 0;
};

TEST_F(SourceLogLimiterTest, EachSenderHasItsShareAMinuteAndTheRestIsCounted) {
    // a0 to a2 use up the share of this sender; a3 and a4 are only counted. The other sender's two
    // lines still fit its own share.
    for (int i = 0; i < 5; ++i) limiter_.Write(SenderA, "a" + std::to_string(i));
    for (int i = 0; i < 2; ++i) limiter_.Write(SenderB, "b" + std::to_string(i));
    limiter_.Flush();  // nobody's minute is over
    EXPECT_EQ(log_.Lines(), (std::vector<std::string>{"a0", "a1", "a2", "b0", "b1"}));

    now_ += std::chrono::seconds(61);
    limiter_.Flush();
    limiter_.Write(SenderA, "a5");
    EXPECT_EQ(log_.Lines(), (std::vector<std::string>{"a0", "a1", "a2", "b0", "b1",
                                                      "2 more lines about datagrams from 10.0.0.1 left out in the "
                                                      "minute before",
                                                      "a5"}));
}

TEST_F(SourceLogLimiterTest, AWriteAfterTheMinuteSaysWhatWasLeftOutFirst) {
    for (int i = 0; i < 4; ++i) limiter_.Write(SenderA, "a");
    // No Flush here: the next Write has to report the one line left out before its own text.
    now_ += std::chrono::minutes(2);
    limiter_.Write(SenderA, "later");
    const auto lines = log_.Lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], "1 more lines about datagrams from 10.0.0.1 left out in the minute before");
    EXPECT_EQ(lines[4], "later");
}

// A sender of nothing but broken datagrams gets its share of lines and no more; valid requests
// behind them are still answered.
TEST_F(SourceLogLimiterTest, AFloodOfBrokenDatagramsWritesAFewLines) {
    test::FakeProcessor processor;
    RadiusTransport transport(processor);
    ASSERT_EQ(transport.BindAccess(0, "127.0.0.1"), 0);
    const std::uint16_t port = transport.Endpoint(1).LocalAddress().Port;
    test::UdpClient client;
    for (int i = 0; i < 200; ++i) {
        client.Send(test::Bytes(7, 1), port);  // too short
        client.Send(test::Bytes{1, 1, 0, 22, 0, 0}, port);  // wrong length field, too short too
        client.Send(test::Packet(1, static_cast<std::uint8_t>(i)), port);
    }
    // Each round ends with a valid request, so 200 finished means that the broken datagrams sent
    // ahead of them have been read too.
    ASSERT_TRUE(test::WaitUntil([&] { return processor.finished == 200; }, 10000));
    // 400 broken datagrams leave ten lines. The valid requests add none, as only errors are logged
    // here.
    EXPECT_EQ(log_.Lines().size(), 10u);
}

}  // namespace
}  // namespace rad
