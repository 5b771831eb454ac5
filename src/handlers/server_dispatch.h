// The server's own dispatch: the request handlers on the gateway, and the running notification.
#pragma once

#include "database/cdb.h"
#include "transport/analyser.h"
#include "transport/running_notification.h"

namespace rad {

class ServerDispatch : public RequestDispatch {
public:
    // tick and now default to the system's clocks; tests put in their own.
    explicit ServerDispatch(TdmCDB& gateway, RunningNotification::Clock tick = {},
                            RunningNotification::DateTimeClock now = {});

    void HandleAccessRequest(TAnalizzThread& analyser) override;
    void HandleAccountingRequest(TAnalizzThread& analyser) override;
    void NotificationStep(TAnalizzThread& analyser) override;
    void FinalStep(TAnalizzThread& analyser) override;

private:
    TdmCDB& gateway_;
    RunningNotification notification_;
};

}  // namespace rad
