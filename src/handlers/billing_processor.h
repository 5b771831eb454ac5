// The server's request processor: the request handlers on the billing gateway with the
// settings, a lane per partition of each database section (its subscribers' requests; the first
// partition's lane sends the section's running notification too) and one more for the requests
// no database serves; the housekeeping timer writes the per-NAS counters.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/lock_guarded.h"
#include "database/billing_gateway.h"
#include "handlers/nas_counters.h"
#include "handlers/running_notification.h"
#include "handlers/sender_state.h"
#include "radius/request.h"
#include "settings/settings.h"

namespace rad {

class BillingProcessor : public RequestProcessor {
public:
    // lines: where every line a sender can cause goes (shared with the transport); tick and now
    // default to the system's clocks; tests put in their own.
    BillingProcessor(const Settings& settings, BillingGateway& gateway, SenderLines& lines,
                     RunningNotification::Clock tick = {}, RunningNotification::DateTimeClock now = {});

    std::size_t LaneCount() const override { return places_.size() + 1; }
    std::size_t LaneOf(std::int32_t nasIndex, std::span<const std::uint8_t> datagram) const override;
    std::size_t QueueShares(std::size_t lane) const override;
    std::vector<Outcome> HandleRequests(std::size_t lane, std::span<const Request> requests) override;
    // A database lane's heartbeat goes to its database.
    bool NotificationStep(std::size_t lane) override;
    // At the heartbeat's pace, the per-NAS counters.
    bool HousekeepingStep() override;
    void FinalStep(std::size_t lane) override;
    // A database lane's transaction started for its next requests does not stay open meanwhile.
    void Idle(std::size_t lane) override;

    // The NAS sections, by name, that have shown they sign their Access-Requests; at a reload the
    // next processor learns them, so a NAS that signs stays held to it.
    std::vector<std::string> SigningSections() const;
    void LearnSigning(const std::vector<std::string>& sections);

private:
    const Settings& settings_;
    BillingGateway& gateway_;
    // Where each database lane works: its section, and its partition of the section's.
    struct LanePlace {
        std::size_t Section = 0;
        std::size_t Partition = 0;
        std::size_t Partitions = 1;
    };
    std::vector<LanePlace> places_;
    // Each section's first lane, in the sections' order.
    std::vector<std::size_t> firstLanes_;
    // One per database section, in their order; each used by its first lane only.
    std::vector<RunningNotification> notifications_;
    RunningNotification countersPace_;  // the housekeeping timer's only
    SenderState senders_;
    LockGuarded<NasCounters> counters_;
};

}  // namespace rad
