// A lane: one worker thread with its own queue, which the receivers fill with the datagrams of
// the NAS its processor gives it (those of one database section). It takes them by the
// scheduler's rules, builds the request values, hands them to the request processor, signs and
// sends the replies the processor decided on, and between requests drives the lane's
// notification. A database that is slow or does not answer holds up only its own lane. The
// reports that concern the whole server are Housekeeping's, on a thread of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <semaphore>
#include <span>
#include <thread>
#include <vector>

#include "common/lock_guarded.h"
#include "logging/sender_lines.h"
#include "logging/sender_tally.h"
#include "platform/udp.h"
#include "radius/md5.h"
#include "radius/request.h"
#include "scheduling/scheduler.h"
#include "transport/housekeeping.h"
#include "transport/intake.h"
#include "transport/reply_cache.h"

namespace rad {

// What each lane's queue holds at most (accounting; Access-Requests and Status-Servers have a
// quarter as much again beside it), and how long an Access-Request may wait in it.
struct QueueLimits {
    std::size_t Datagrams = 20000;
    std::size_t Bytes = 16 * 1024 * 1024;
    std::chrono::seconds AccessWait{30};  // 0: no bound
};

// A lane says what its queue dropped every QueueReportInterval while it drops, and looks every
// HousekeepingInterval.

// How long a lane waits for a datagram before its loop passes again.
inline constexpr int LaneIdlePassMs = 250;
// How long a lane looks for the next datagram, yielding, before it sleeps.
inline constexpr int LaneSpinMicroseconds = 100;
// How long a lane waits for a group to grow as large as its last before it runs it: a commit costs
// about the same however many calls it holds, and under load the rest of a group is on its way.
inline constexpr int LaneGatherMicroseconds = 200;

class Lane {
  public:
    // lane: its number for the processor; groupBound: how many queued requests the processor
    // gets at once at most (1: one by one); cache: where the replies go that copies of their
    // requests get again; senderLines: where the lines about what a sender sent go; intake: the
    // door, which names the NAS in the lane's reports; observer: a debug view, which is told how
    // each request it watches ends.
    Lane(std::size_t lane, RequestProcessor& processor, std::size_t groupBound, ReplyCache& cache,
         SenderLines& senderLines, Intake& intake, QueueLimits limits = {},
         RequestObserver* observer = nullptr);
    ~Lane() { Stop(); }
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    void Start();
    // Asks the loop to end, without waiting; any thread. The lane is woken, so an idle one ends
    // at once rather than at its next idle pass (a reload waits for it with its ports unread).
    void RequestStop() {
        thread_.request_stop();
        queueSemaphore_.release();
    }
    // Ends the loop (the processor's final step for the lane runs) and waits for the thread;
    // idempotent.
    void Stop();

    // Called by the receivers: queues a copy of the datagram; false when it could not (the queue
    // is full, or out of memory). Never raises.
    bool EnqueueDatagram(const Route& route, std::span<const std::uint8_t> bytes,
                         std::uint32_t receiveTick, std::int32_t nasIndex,
                         std::shared_ptr<RequestNotes> notes = nullptr);

    // After Stop: what is still queued is dropped, and its keys forgotten, so its copies are
    // handled anew by whatever serves next. Nothing of it reached the database.
    void ForgetQueued();

    // A statistic, read without the lock.
    std::int32_t QueueLength() const { return queueLength_.load(std::memory_order_relaxed); }

  private:
    void Run(const std::stop_token& stop);
    // Takes what is queued, up to the group bound; waits for more only while the group is smaller
    // than the last one, and never past LaneGatherMicroseconds.
    void HandleQueued();
    // The next queued datagram as a decoded request; none when it is no request to handle.
    std::optional<Request> TakeRequest();
    // Signs, keeps for copies and sends the reply, if any, and writes the statistics and failure
    // lines; without a reply the request's copies are handled anew.
    void Answer(const Request& request, Outcome& outcome);
    // Every QueueReportInterval while the lane's queue drops: how many and from whom.
    void LogQueueDrops();
    void LogStatistics(const Request& request, const char* kind) const;
    // Takes one queued datagram's count; false when none came within the idle pass.
    bool WaitForDatagram();
    // Takes one queued datagram's count, looking until the time given, yielding.
    bool LookForDatagram(std::chrono::steady_clock::time_point until);

    const std::size_t lane_;
    RequestProcessor& processor_;
    const std::size_t groupBound_;
    ReplyCache& cache_;
    SenderLines& senderLines_;
    Intake& intake_;
    RequestObserver* const observer_;
    struct Queue {
        explicit Queue(const SchedulerLimits& limits) : Waiting(limits) {}
        Scheduler Waiting;
        // Access-Requests that waited too long, since the last report.
        std::uint64_t StaleAccessDrops = 0;
    };
    const QueueLimits limits_;
    LockGuarded<Queue> queue_;
    std::chrono::steady_clock::time_point lastQueueReport_;   // the lane's thread only
    std::chrono::steady_clock::time_point lastHousekeeping_;  // the lane's thread only
    std::counting_semaphore<> queueSemaphore_{0};
    std::atomic<std::int32_t> queueLength_{0};
    Md5Context md5_;             // the lane's thread only
    std::size_t lastGroup_ = 1;  // the lane's thread only
    // Last, so the thread has ended before anything it uses goes.
    std::jthread thread_;
};

}  // namespace rad
