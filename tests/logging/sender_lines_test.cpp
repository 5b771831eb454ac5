// The one limiter of the lines a sender can cause, and the bounded tallies behind the reports
// that name the busiest senders.
#include "logging/sender_lines.h"

#include <gtest/gtest.h>

#include "logging/format.h"
#include "logging/process_log.h"
#include "support/log_capture.h"

namespace rad {
namespace {

constexpr platform::IpAddress V4(std::uint32_t address) {
    return platform::IpAddress::V4(address);
}

class SenderLinesTest : public testing::Test {
  protected:
    void SetUp() override {
        saved_ = LogLevels;
        LogLevels = ErrorsOnly;
    }
    void TearDown() override { LogLevels = saved_; }

    test::LogCapture log_;
    std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
    // Two lines a sender, five in all, a minute.
    SenderLines lines_{2, 5, [this] { return now_; }};

  private:
    std::uint8_t saved_ = 0;
};

TEST_F(SenderLinesTest, EachSenderHasItsShareAndAllOfThemABoundedNumber) {
    for (int i = 0; i < 4; ++i) lines_.Write(V4(0x0A000001), "from one " + std::to_string(i));
    for (std::uint32_t sender = 0x0A000002; sender < 0x0A000002 + 100; ++sender)
        lines_.Write(V4(sender), "from many");
    lines_.Flush();  // the minute is not over: nothing to say yet
    EXPECT_EQ(log_.Lines(), (std::vector<std::string>{"from one 0", "from one 1", "from many",
                                                      "from many", "from many"}));
    now_ += std::chrono::minutes(1);
    lines_.Flush();
    const auto lines = log_.Lines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[5],
              "99 more lines about what senders sent left out in the minute before, most about "
              "10.0.0.1: 2, "
              "10.0.0.5: 1, 10.0.0.6: 1, 10.0.0.7: 1, 10.0.0.8: 1, 10.0.0.9: 1, 10.0.0.10: 1, "
              "10.0.0.11: 1, "
              "10.0.0.12: 1, 10.0.0.13: 1 and 88 more");
    // A new minute, new shares.
    lines_.Write(V4(0x0A000001), "again");
    EXPECT_TRUE(log_.Contains("again"));
    // Errors off: nothing written, nothing counted.
    LogLevels = 0;
    EXPECT_FALSE(lines_.Allow(V4(0x0A000001)));
}

// However many addresses send, the tally keeps a bounded number of them and the total whole.
TEST(SenderTallyTest, ManySendersCostBoundedMemory) {
    SenderTally tally(100);
    for (std::uint32_t sender = 1; sender <= 10000; ++sender)
        tally.Add(V4(sender), sender == 9999 ? 50 : 1);
    EXPECT_EQ(tally.Tracked(), 100u);
    EXPECT_EQ(tally.Total(), 10049u);
    EXPECT_EQ(tally.Of(V4(1)), 0u);  // the longest tracked went first
    EXPECT_EQ(tally.Busiest(2), "0.0.39.15: 50, 0.0.38.173: 1 and 9998 more");
    tally.Clear();
    EXPECT_TRUE(tally.Empty());
}

// Both families in one tally: each counted apart, the mapped form as its IPv4 address, and one
// that goes for room whichever family it is.
TEST(SenderTallyTest, BothFamiliesAreCountedAndLetGoAlike) {
    SenderTally tally(3);
    const auto v6 = *platform::ParseIpAddress("2001:db8::7");
    tally.Add(v6, 2);
    tally.Add(V4(0x0A000001));
    tally.Add(*platform::ParseIpAddress("::ffff:10.0.0.1"));
    tally.Add(*platform::ParseIpAddress("2001:db8::8"), 2);
    EXPECT_EQ(tally.Of(V4(0x0A000001)), 2u);
    EXPECT_EQ(tally.Tracked(), 3u);
    EXPECT_EQ(tally.Busiest(), "10.0.0.1: 2, 2001:db8::7: 2, 2001:db8::8: 2");
    tally.Add(V4(0x0A000002));  // the first tracked, the IPv6 one, goes
    EXPECT_EQ(tally.Of(v6), 0u);
    EXPECT_EQ(tally.Total(), 7u);
    EXPECT_EQ(tally.Busiest(2), "10.0.0.1: 2, 2001:db8::8: 2 and 2 more");
}

TEST(EscapeLogTextTest, NoSenderCanStartALine) {
    struct Case {
        std::string text;
        std::string also;
        std::string logged;
    };
    const Case cases[] = {
        {"plain gw-1", "", "plain gw-1"},
        {"x\r\n13:59:59.999 FORGED", "", "x\\x0d\\x0a13:59:59.999 FORGED"},
        {std::string("nul\0tab\tdel\x7f", 12), "", "nul\\x00tab\\x09del\\x7f"},
        {"\xcf\xf0\xe8\xe2\xe5\xf2", "", "\xcf\xf0\xe8\xe2\xe5\xf2"},  // Windows-1251 letters stay
        {"say \"hi\" \\ bye", "\"\\", "say \\x22hi\\x22 \\x5c bye"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        EXPECT_EQ(EscapeLogText(c.text, c.also), c.logged);
    }
}

}  // namespace
}  // namespace rad
