// The server's own house, on a timer thread of its own: the door's strangers, the limiter's
// summary, the reply cache's reports and, at the heartbeat's pace, the processor's server-wide
// step (the per-NAS counters). No lane's loop carries it, so no lane's requests wait on it and a
// lane held up by its database holds up none of it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "logging/sender_lines.h"
#include "radius/request.h"
#include "transport/intake.h"
#include "transport/reply_cache.h"

namespace rad {

// How often the reports look at their counters.
inline constexpr std::chrono::seconds HousekeepingInterval{1};
// How often a report of what was dropped is written, while it drops.
inline constexpr std::chrono::seconds QueueReportInterval{10};

class Housekeeping {
public:
    Housekeeping(RequestProcessor& processor, ReplyCache& cache, SenderLines& senderLines, Intake& intake);
    ~Housekeeping() { Stop(); }
    Housekeeping(const Housekeeping&) = delete;
    Housekeeping& operator=(const Housekeeping&) = delete;

    void Start();
    // Ends the timer thread and waits for it; idempotent.
    void Stop();

private:
    void Run();
    void Pass();
    void LogReplyCache();
    // Every QueueReportInterval while a NAS's share of the reply cache refuses its requests.
    void LogCacheFull();

    RequestProcessor& processor_;
    ReplyCache& cache_;
    SenderLines& senderLines_;
    Intake& intake_;
    std::chrono::steady_clock::time_point lastCacheFullReport_;  // the timer's thread only
    // A plain flag and condition variable, not a stop token: with MinGW's threads, a stop token's
    // callback could be left waiting forever for a wake-up that was lost, and the stop with it.
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;  // under mutex_
    // Last, so the thread has ended before anything it uses goes.
    std::thread thread_;
};

}  // namespace rad
