// A billing rule: the billing database learns that this server runs, at its lane's first
// pass, then every ten minutes between requests, and once more when the lane ends.
#pragma once

#include <cstdint>
#include <functional>

namespace rad {

// What one notification says (the parameters of SES_APPLICATIONRUNINGNOTIFY).
struct RunningNotice {
    std::int32_t KernId = 0;
    std::int32_t OpOldId = -1;
    std::int32_t OpNewId = -1;
    std::int32_t FlagsIn = 0;
    double NotifyTime = 0;  // local date-time at the call
    std::int32_t AppType = 3;
    std::int32_t ClientId = 0;
};

inline constexpr std::uint32_t NotificationPeriodMs = 600000;

class RunningNotification {
public:
    using Sender = std::function<void(const RunningNotice&)>;
    using Clock = std::function<std::uint32_t()>;
    using DateTimeClock = std::function<double()>;

    RunningNotification(std::int32_t opId, std::int32_t clientId, Sender send, Clock tick, DateTimeClock now);

    // At the start of every pass of its lane's loop; true when a notice went out. A send that
    // raises leaves the state as it was, so the same notification is tried at the next pass.
    bool Step();
    // Once, when its lane ends: the stop notice, if the start notice went out.
    void Final();

    bool NotificationPending() const { return pending_; }

private:
    RunningNotice Notice(std::int32_t opOld, std::int32_t opNew) const;

    std::int32_t opId_;
    std::int32_t clientId_;
    Sender send_;
    Clock tick_;
    DateTimeClock now_;
    bool pending_ = true;
    std::uint32_t lastTick_;
};

}  // namespace rad
