// The server's request processor: the request handlers on the billing gateway with the
// settings, and the running notification between requests.
#pragma once

#include "database/billing_gateway.h"
#include "handlers/sender_state.h"
#include "handlers/nas_counters.h"
#include "handlers/running_notification.h"
#include "radius/request.h"
#include "settings/settings.h"

namespace rad {

class BillingProcessor : public RequestProcessor {
public:
    // lines: where every line a sender can cause goes (shared with the transport); tick and now
    // default to the system's clocks; tests put in their own.
    BillingProcessor(const Settings& settings, BillingGateway& gateway, SenderLines& lines,
                     RunningNotification::Clock tick = {}, RunningNotification::DateTimeClock now = {});

    std::vector<Outcome> HandleRequests(std::span<const Request> requests) override;
    // A heartbeat also writes the per-NAS counters.
    bool NotificationStep() override;
    void FinalStep() override { notification_.Final(); }

private:
    const Settings& settings_;
    BillingGateway& gateway_;
    RunningNotification notification_;
    SenderState senders_;
    NasCounters counters_;
};

}  // namespace rad
