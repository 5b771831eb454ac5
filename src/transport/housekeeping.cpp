/*
 * Runs the periodic reports on one timer thread: Run makes a pass, sleeps for the interval and
 * repeats until Stop raises the flag. Each pass drives the processor's step, then the intake's and
 * the reply cache's reports, and flushes the sender lines last.
 */
#include "transport/housekeeping.h"

#include "logging/format.h"
#include "logging/process_log.h"

namespace rad {

Housekeeping::Housekeeping(RequestProcessor& processor, ReplyCache& cache, SenderLines& senderLines, Intake& intake)
    : processor_(processor), cache_(cache), senderLines_(senderLines), intake_(intake) {}

void Housekeeping::Start() {
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

// The destructor calls this too; after the join the thread is no longer joinable, so a second call
// returns at once.
void Housekeeping::Stop() {
    if (!thread_.joinable()) return;
    {
        // The flag changes under the mutex so that it cannot slip in between Run's test of it and
        // its sleep. The lock must be gone before the join, since Run needs it to finish.
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void Housekeeping::Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // A pass runs unlocked, so Stop can set the flag meanwhile; it still waits for that pass
        // to end.
        lock.unlock();
        Pass();
        lock.lock();
        // The predicate is tested before sleeping, so a stop signalled during the pass ends the
        // loop without waiting out the interval.
        wake_.wait_for(lock, HousekeepingInterval, [this] { return stopping_; });
    }
}

// An exception leaving the thread's function would end the process. One that is caught skips the
// rest of this pass only; the next pass starts again from the first step.
void Housekeeping::Pass() {
    try {
        if (processor_.HousekeepingStep()) LogReplyCache();
        intake_.ReportStrangers();
        LogCacheFull();
        senderLines_.Flush();
    } catch (const std::exception& e) {
        WriteLog(std::string("Housekeeping failed: ") + e.what(), LevelError);
    } catch (...) {
        WriteLog("Housekeeping failed: unknown error", LevelError);
    }
}

void Housekeeping::LogReplyCache() {
    const ReplyCache::Counters c = cache_.TakeCounters();
    WriteLog(Format("Reply cache: %llu answered again, %llu copies of requests in progress dropped, "
                    "%llu answers' bytes dropped early for room, %llu copies of those dropped unanswered, %llu entries",
                    static_cast<unsigned long long>(c.Hits), static_cast<unsigned long long>(c.InProgressDrops),
                    static_cast<unsigned long long>(c.Evictions), static_cast<unsigned long long>(c.UnansweredCopies),
                    static_cast<unsigned long long>(c.Entries)),
             LevelError);
    for (const auto& [nas, hits] : c.HitsByNas) {
        WriteLog(Format("Reply cache, NAS %s: %llu copies answered again", nas.empty() ? "(unknown)" : nas.c_str(),
                        static_cast<unsigned long long>(hits)),
                 LevelError);
    }
    if (!c.InProgressDropsBySource.Empty()) {
        WriteLog("Reply cache, copies of requests in progress dropped, from " + c.InProgressDropsBySource.Busiest(),
                 LevelError);
    }
}

void Housekeeping::LogCacheFull() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastCacheFullReport_ < QueueReportInterval) return;
    const std::map<std::int32_t, std::uint64_t> full = cache_.TakeFullDrops();
    // Returning before the time is stamped lets the first drops after a quiet spell be reported on
    // the next pass rather than an interval later.
    if (full.empty()) return;
    lastCacheFullReport_ = now;
    const ReplyCacheLimits& limits = cache_.Limits();
    for (const auto& [nas, dropped] : full) {
        WriteLog(Format("Reply cache full for %s: %llu new requests dropped unread (it keeps %llu requests of a NAS "
                        "section for %lld s; raise ReplyCacheEntries if that NAS sends that many)",
                        intake_.NasLabel(nas).c_str(), static_cast<unsigned long long>(dropped),
                        static_cast<unsigned long long>(limits.MaxEntries), static_cast<long long>(limits.Keep.count())),
                 LevelError);
    }
}

}  // namespace rad
