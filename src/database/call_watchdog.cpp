#include "database/call_watchdog.h"

#include <algorithm>

#include "database/fb_error.h"

namespace rad {

CallWatchdog::CallWatchdog(FbClient& client, std::chrono::milliseconds limit)
    : client_(client), limit_(limit), thread_([this](std::stop_token stop) { Run(stop); }) {}

CallWatchdog::~CallWatchdog() {
    thread_.request_stop();
    wake_.notify_all();
}

void CallWatchdog::Arm(Firebird::IAttachment* attachment, unsigned calls) {
    std::lock_guard lock(mutex_);
    stage_ = Stage::Armed;
    attachment_ = attachment;
    const auto now = std::chrono::steady_clock::now();
    const auto limit = limit_ * std::max(1u, calls);
    // Asked to stop a moment before the limit, so that by the limit it is cut off for sure.
    deadline_ = limit.count() > 0 ? now + std::max(limit - CancelToAbort, limit / 2)
                                  : std::chrono::steady_clock::time_point::max();
    if (stopping_) deadline_ = std::min(deadline_, std::max(stopDeadline_, now));
    WakeIfSooner();
}

void CallWatchdog::WakeIfSooner() {
    // Every call arms the watchdog twice: waking its thread each time would cost two context
    // switches a request, where the deadline is seconds away and the thread looks by then anyway.
    if (deadline_ >= wakeAt_) return;
    ++changes_;
    wake_.notify_all();
}

bool CallWatchdog::Disarm() {
    std::lock_guard lock(mutex_);
    const bool cancelled = stage_ == Stage::Raised || stage_ == Stage::Aborted;
    stage_ = Stage::Idle;
    attachment_ = nullptr;
    return cancelled;
}

void CallWatchdog::BeginStop() {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    stopDeadline_ = std::chrono::steady_clock::now() + StopGrace;
    if (stage_ == Stage::Armed) deadline_ = std::min(deadline_, stopDeadline_);
    WakeIfSooner();
}

bool CallWatchdog::Stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void CallWatchdog::CancelArmed() {
    // The lock is held throughout, so the attachment cannot be released under the call: the
    // gateway disarms before it lets an attachment go.
    FbStatus status(client_);
    if (stage_ == Stage::Armed) {
        stage_ = Stage::Raised;
        deadline_ += CancelToAbort;
        if (attachment_ != nullptr) attachment_->cancelOperation(&status, fb_cancel_raise);
    } else if (stage_ == Stage::Raised) {
        stage_ = Stage::Aborted;
        if (attachment_ != nullptr) attachment_->cancelOperation(&status, fb_cancel_abort);
    }
}

void CallWatchdog::Run(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        const auto now = std::chrono::steady_clock::now();
        const bool armed = stage_ == Stage::Armed || stage_ == Stage::Raised;
        if (armed && now >= deadline_) {
            CancelArmed();
            continue;
        }
        // Idle, it looks again after half the limit: an operation armed meanwhile has its
        // deadline at least that far away, so arming never has to wake the thread.
        if (armed) {
            wakeAt_ = deadline_;
        } else {
            wakeAt_ = limit_.count() > 0 ? now + limit_ / 2 : std::chrono::steady_clock::time_point::max();
        }
        // A copy: the wait reads its deadline while the lock is released.
        const std::uint64_t seen = changes_;
        const auto wakeAt = wakeAt_;
        if (wakeAt == std::chrono::steady_clock::time_point::max()) {
            wake_.wait(lock, stop, [&] { return changes_ != seen; });
        } else {
            wake_.wait_until(lock, stop, wakeAt, [&] { return changes_ != seen; });
        }
    }
}

}  // namespace rad
