// A section's connections share what they know of their database's availability: when two of
// them find it down at once, it is taken as down once, said once and probed by one thread.
#include "database/database_availability.h"

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <thread>

#include "logging/process_log.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace rad {
namespace {

TEST(DatabaseAvailabilityTest, TwoThreadsFindingItDownTakeItAsDownOnce) {
    const std::uint8_t saved = LogLevels;
    LogLevels = ErrorsOnly;
    test::TempDir dir;
    FbClient client;
    test::LogCapture log;
    constexpr int Rounds = 20;
    for (int round = 0; round < Rounds; ++round) {
        DatabaseAvailability availability(client, dir.File("missing.fdb"), {{"user_name", "SYSDBA"}});
        std::latch start(2);
        const auto find = [&](const char* why) {
            start.arrive_and_wait();
            availability.MarkDown(why);
        };
        std::jthread lane(find, "lane");
        std::jthread starter(find, "starter");
        lane.join();
        starter.join();
        EXPECT_TRUE(availability.Down());
    }
    int said = 0;
    for (const auto& line : log.Lines()) said += line.find(" not answering (") != std::string::npos;
    EXPECT_EQ(said, Rounds);
    LogLevels = saved;
}

}  // namespace
}  // namespace rad
