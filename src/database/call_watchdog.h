// Bounds the time of database operations. A connection's watch arms the watchdog before an
// operation that may wait on the server and disarms it after; one that is still armed at its deadline is asked
// to stop (enough for the embedded engine), and a moment later its connection is cut (a server
// that does not answer at all never reads the request to stop).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include <firebird/Interface.h>

#include "database/fb_client.h"

namespace rad {

// From the request to stop to cutting the connection.
inline constexpr std::chrono::milliseconds CancelToAbort{250};
// How long what runs at a stop request may still take.
inline constexpr std::chrono::milliseconds StopGrace{1000};

class CallWatchdog {
public:
    // limit: how long one operation may take; zero leaves operations unbounded until a stop.
    CallWatchdog(FbClient& client, std::chrono::milliseconds limit);
    ~CallWatchdog();
    CallWatchdog(const CallWatchdog&) = delete;
    CallWatchdog& operator=(const CallWatchdog&) = delete;

    // Before an operation on the attachment (null: an attach, bounded by its own timeout).
    // calls: how many calls the operation carries (a group's statement), each given the limit.
    void Arm(Firebird::IAttachment* attachment, unsigned calls = 1);
    // After it; true when the watchdog cancelled it.
    bool Disarm();
    // From now on no operation gets more than StopGrace. Any thread.
    void BeginStop();
    bool Stopping() const;

private:
    enum class Stage { Idle, Armed, Raised, Aborted };
    void Run(const std::stop_token& stop);
    // Called with the lock held, when the armed operation is past its deadline.
    void CancelArmed();
    // Called with the lock held after deadline_ changed.
    void WakeIfSooner();

    FbClient& client_;
    const std::chrono::milliseconds limit_;
    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    // Under mutex_.
    Stage stage_ = Stage::Idle;
    Firebird::IAttachment* attachment_ = nullptr;
    std::chrono::steady_clock::time_point deadline_;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point stopDeadline_;
    std::uint64_t changes_ = 0;  // wakes the thread to look at a new deadline
    // When the thread looks next of its own accord: a deadline after it needs no wake-up.
    std::chrono::steady_clock::time_point wakeAt_ = std::chrono::steady_clock::time_point::max();
    // Last, so the thread has ended before anything it uses goes.
    std::jthread thread_;
};

}  // namespace rad
