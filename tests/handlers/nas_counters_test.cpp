/*
 * Hand-built outcomes go into the counters, and the captured log must match the exact text of one
 * line per NAS. The test spans two heartbeats in a row: the first writes three lines, and the
 * second has nothing to report and leaves the log as it was.
 */
#include "handlers/nas_counters.h"

#include <gtest/gtest.h>

#include "logging/process_log.h"
#include "support/log_capture.h"

namespace rad {
namespace {

// A reply code of 0 leaves Reply empty, which stands for a request that got no answer.
Outcome Of(std::string_view nas, std::uint8_t replyCode, const char* trouble = nullptr) {
    Outcome outcome;
    outcome.Nas = nas;
    if (replyCode != 0) outcome.Reply.emplace(replyCode, 1, AuthenticatorBytes{});
    outcome.Trouble = trouble;
    return outcome;
}

TEST(NasCounters, OneLinePerNasAtEachHeartbeat) {
    const std::uint8_t saved = LogLevels;
    LogLevels = 1u << LevelError;
    test::LogCapture log;
    NasCounters counters;
    counters.Count(Of("10.0.0.5", CodeAccessAccept));
    // Counts twice, as a reject and under its trouble, so the four requests of this NAS are 1
    // accept, 1 reject and 2 unanswered.
    counters.Count(Of("10.0.0.5", CodeAccessReject, "database error"));
    counters.Count(Of("10.0.0.5", 0, "bad authenticator"));
    counters.Count(Of("10.0.0.5", 0, "bad authenticator"));
    counters.Count(Of("10.0.0.6", CodeAccountingResponse));
    Outcome unknown;
    unknown.Failure = "no such NAS";
    counters.Count(unknown);
    counters.WriteAndReset();
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "NAS (unknown): 1 requests, 0 accepts, 0 rejects, 0 accounting responses; 1 failed",
                               "NAS 10.0.0.5: 4 requests, 1 accepts, 1 rejects, 0 accounting responses; "
                               "2 bad authenticator, 1 database error",
                               "NAS 10.0.0.6: 1 requests, 0 accepts, 0 rejects, 1 accounting responses",
                           }));
    // Afresh after each heartbeat: nothing sent, nothing written.
    counters.WriteAndReset();
    EXPECT_EQ(log.Lines().size(), 3u);
    LogLevels = saved;
}

}  // namespace
}  // namespace rad
