/*
 * Joins the lane's callbacks to the request handlers and the running notification, all working on
 * one gateway. The notification knows nothing of the database: it calls back into a lambda here,
 * which copies each notice into the gateway's own input type.
 */
#include "handlers/server_dispatch.h"

#include "handlers/request_handlers.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "settings/settings.h"

namespace rad {

// The lambda keeps this, so the object must stay at its address. An empty clock is replaced before
// the notification is built, because its constructor reads the tick at once.
ServerDispatch::ServerDispatch(BillingGateway& gateway, RunningNotification::Clock tick, RunningNotification::DateTimeClock now)
    : gateway_(gateway),
      notification_(
          OpID, ClientID,
          [this](const RunningNotice& notice) {
              NotifyInputs in;
              in.KernId = notice.KernId;
              in.OpOldId = notice.OpOldId;
              in.OpNewId = notice.OpNewId;
              in.FlagsIn = notice.FlagsIn;
              in.NotifyTime = notice.NotifyTime;
              in.AppType = notice.AppType;
              in.ClientId = notice.ClientId;
              gateway_.ApplicationRunningNotify(in);
          },
          tick ? std::move(tick) : RunningNotification::Clock(platform::TickCount),
          now ? std::move(now) : RunningNotification::DateTimeClock(platform::LocalDateTimeNow)) {}

// The rad:: prefix is needed: inside the class the bare name finds this member, not the free
// function.
void ServerDispatch::HandleAccessRequest(Analyser& analyser) { rad::HandleAccessRequest(analyser, gateway_); }

void ServerDispatch::HandleAccountingRequest(Analyser& analyser) {
    rad::HandleAccountingRequest(analyser, gateway_);
}

void ServerDispatch::NotificationStep(Analyser&) { notification_.Step(); }

void ServerDispatch::FinalStep(Analyser&) { notification_.Final(); }

}  // namespace rad
