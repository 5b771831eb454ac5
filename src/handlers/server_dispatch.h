// The server's own dispatch: the request handlers on the gateway, and the running notification.
#pragma once

#include "database/billing_gateway.h"
#include "transport/analyser.h"
#include "transport/running_notification.h"

namespace rad {

class ServerDispatch : public RequestDispatch {
public:
    // tick and now default to the system's clocks; tests put in their own.
    explicit ServerDispatch(BillingGateway& gateway, RunningNotification::Clock tick = {},
                            RunningNotification::DateTimeClock now = {});

    void HandleAccessRequest(Analyser& analyser) override;
    void HandleAccountingRequest(Analyser& analyser) override;
    void NotificationStep(Analyser& analyser) override;
    void FinalStep(Analyser& analyser) override;

private:
    BillingGateway& gateway_;
    RunningNotification notification_;
};

}  // namespace rad
