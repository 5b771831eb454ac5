#include "handlers/server_dispatch.h"

#include "handlers/request_handlers.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "settings/radius_cfg.h"

namespace rad {

ServerDispatch::ServerDispatch(TdmCDB& gateway, RunningNotification::Clock tick, RunningNotification::DateTimeClock now)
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

void ServerDispatch::HandleAccessRequest(TAnalizzThread& analyser) { rad::HandleAccessRequest(analyser, gateway_); }

void ServerDispatch::HandleAccountingRequest(TAnalizzThread& analyser) {
    rad::HandleAccountingRequest(analyser, gateway_);
}

void ServerDispatch::NotificationStep(TAnalizzThread&) { notification_.Step(); }

void ServerDispatch::FinalStep(TAnalizzThread&) { notification_.Final(); }

}  // namespace rad
