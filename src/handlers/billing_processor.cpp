#include "handlers/billing_processor.h"

#include "handlers/request_handlers.h"
#include "platform/clock.h"
#include "platform/datetime.h"

namespace rad {

BillingProcessor::BillingProcessor(const Settings& settings, BillingGateway& gateway, SenderLines& lines,
                                   RunningNotification::Clock tick, RunningNotification::DateTimeClock now)
    : settings_(settings),
      gateway_(gateway),
      notification_(
          settings.OpID, settings.ClientID,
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
          now ? std::move(now) : RunningNotification::DateTimeClock(platform::LocalDateTimeNow)),
      senders_(settings.Nas.size(), lines) {}

std::vector<Outcome> BillingProcessor::HandleRequests(std::span<const Request> requests) {
    std::vector<Outcome> outcomes = rad::HandleRequests(requests, settings_, gateway_, senders_);
    for (const Outcome& outcome : outcomes) counters_.Count(outcome);
    return outcomes;
}

bool BillingProcessor::NotificationStep() {
    if (!notification_.Step()) return false;
    counters_.WriteAndReset();
    return true;
}

}  // namespace rad
