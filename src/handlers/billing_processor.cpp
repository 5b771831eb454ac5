#include "handlers/billing_processor.h"

#include <algorithm>

#include "handlers/request_handlers.h"
#include "platform/clock.h"
#include "platform/datetime.h"

namespace rad {

BillingProcessor::BillingProcessor(const Settings& settings, BillingGateway& gateway, SenderLines& lines,
                                   RunningNotification::Clock tick, RunningNotification::DateTimeClock now)
    : settings_(settings),
      gateway_(gateway),
      // It tells no database; its clock paces the server-wide reports.
      countersPace_(settings.OpID, settings.ClientID, [](const RunningNotice&) {},
                    tick ? tick : RunningNotification::Clock(platform::TickCount),
                    now ? now : RunningNotification::DateTimeClock(platform::LocalDateTimeNow)),
      senders_(settings.Nas.size(), lines) {
    if (!tick) tick = platform::TickCount;
    if (!now) now = platform::LocalDateTimeNow;
    // A lane for each connection entry the gateway has: one per database section.
    const std::size_t databases = gateway.ConnectionCount();
    lanes_.reserve(databases);
    for (std::size_t database = 0; database < databases; ++database) {
        lanes_.emplace_back(
            settings.OpID, settings.ClientID,
            [this, database](const RunningNotice& notice) {
                NotifyInputs in;
                in.KernId = notice.KernId;
                in.OpOldId = notice.OpOldId;
                in.OpNewId = notice.OpNewId;
                in.FlagsIn = notice.FlagsIn;
                in.NotifyTime = notice.NotifyTime;
                in.AppType = notice.AppType;
                in.ClientId = notice.ClientId;
                gateway_.ApplicationRunningNotify(database, in);
            },
            tick, now);
    }
}

std::size_t BillingProcessor::LaneOf(std::int32_t nasIndex) const {
    const NasEntry* nas = settings_.NasAt(nasIndex);
    const std::size_t last = lanes_.size();
    if (nas == nullptr || nas->DBConnectionIndex < 0) return last;
    return std::min(static_cast<std::size_t>(nas->DBConnectionIndex), last);
}

std::vector<Outcome> BillingProcessor::HandleRequests(std::span<const Request> requests) {
    std::vector<Outcome> outcomes = rad::HandleRequests(requests, settings_, gateway_, senders_);
    auto counters = counters_.Lock();
    for (const Outcome& outcome : outcomes) counters->Count(outcome);
    return outcomes;
}

bool BillingProcessor::NotificationStep(std::size_t lane) { return lane < lanes_.size() && lanes_[lane].Step(); }

bool BillingProcessor::HousekeepingStep() {
    if (!countersPace_.Step()) return false;
    counters_.Lock()->WriteAndReset();
    return true;
}

void BillingProcessor::Idle(std::size_t lane) {
    if (lane < lanes_.size()) gateway_.EndIdleTransaction(lane);
}

void BillingProcessor::FinalStep(std::size_t lane) {
    if (lane < lanes_.size()) lanes_[lane].Final();
}

}  // namespace rad
