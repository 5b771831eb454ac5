/*
 * Decides when a notice is due and which kind it is, told by where -1 stands in its pair of ids:
 * old for the start, new for the stop, neither in between.
 */
#include "handlers/running_notification.h"

namespace rad {

// lastTick_ reads the member tick_, declared before it and so already set; the parameter has been
// moved from by then.
RunningNotification::RunningNotification(std::int32_t opId, std::int32_t clientId, Sender send, Clock tick,
                                         DateTimeClock now)
    : opId_(opId), clientId_(clientId), send_(std::move(send)), tick_(std::move(tick)), now_(std::move(now)),
      lastTick_(tick_()) {}

RunningNotice RunningNotification::Notice(std::int32_t opOld, std::int32_t opNew) const {
    RunningNotice notice;
    notice.OpOldId = opOld;
    notice.OpNewId = opNew;
    notice.NotifyTime = now_();
    notice.ClientId = clientId_;
    return notice;
}

bool RunningNotification::Step() {
    if (pending_) {
        send_(Notice(-1, opId_));
        pending_ = false;
        lastTick_ = tick_();
        return true;
    }
    // Unsigned difference: right across the wrap of the 32-bit tick count.
    if (static_cast<std::uint32_t>(tick_() - lastTick_) >= NotificationPeriodMs) {
        send_(Notice(opId_, opId_));
        // Counted from the end of the send, so a slow send delays later notices rather than
        // bunching them.
        lastTick_ = tick_();
        return true;
    }
    return false;
}

void RunningNotification::Final() {
    if (!pending_) send_(Notice(opId_, -1));
}

}  // namespace rad
