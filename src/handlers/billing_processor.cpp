#include "handlers/billing_processor.h"

#include <algorithm>

#include "handlers/request_handlers.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "radius/subscriber_key.h"

namespace rad {

// Sections with 3 and 1 partitions give lanes 0 to 2 and lane 3, so firstLanes_ holds 0 and 3, and
// lane 4 is left for requests without a database.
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
    // A lane for each partition of each database section the gateway has.
    const std::size_t databases = gateway.ConnectionCount();
    notifications_.reserve(databases);
    for (std::size_t database = 0; database < databases; ++database) {
        firstLanes_.push_back(places_.size());
        // At least one lane per section, even for a partition count of 0, keeps each firstLanes_
        // entry pointing at a place of its own section.
        const std::size_t partitions = std::max<std::size_t>(gateway.PartitionCount(database), 1);
        for (std::size_t partition = 0; partition < partitions; ++partition) {
            places_.push_back({database, partition, partitions});
        }
        // The callback keeps this and the section's number, so the processor must stay at its
        // address while notifications can run.
        notifications_.emplace_back(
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

// An unknown NAS, a negative section index and one beyond the gateway's sections all lead to the
// extra last lane. Otherwise the datagram picks the partition: with a first lane of 3, partition 1
// means lane 4.
std::size_t BillingProcessor::LaneOf(std::int32_t nasIndex, std::span<const std::uint8_t> datagram) const {
    const NasEntry* nas = settings_.NasAt(nasIndex);
    const std::size_t last = places_.size();
    if (nas == nullptr || nas->DBConnectionIndex < 0) return last;
    const auto section = static_cast<std::size_t>(nas->DBConnectionIndex);
    if (section >= firstLanes_.size()) return last;
    const std::size_t first = firstLanes_[section];
    return first + SubscriberPartition(datagram, places_[first].Partitions);
}

std::size_t BillingProcessor::QueueShares(std::size_t lane) const {
    return lane < places_.size() ? places_[lane].Partitions : 1;
}

// The extra lane passes partition 0. The counters are locked only after the batch is done, so no
// lane waits for them during another's database calls.
std::vector<Outcome> BillingProcessor::HandleRequests(std::size_t lane, std::span<const Request> requests) {
    const std::size_t partition = lane < places_.size() ? places_[lane].Partition : 0;
    std::vector<Outcome> outcomes = rad::HandleRequests(requests, settings_, gateway_, senders_, partition);
    auto counters = counters_.Lock();
    for (const Outcome& outcome : outcomes) counters->Count(outcome);
    return outcomes;
}

// The partition test comes before Step, so a section with several lanes still sends one heartbeat,
// and its notification is stepped by one lane only.
bool BillingProcessor::NotificationStep(std::size_t lane) {
    return lane < places_.size() && places_[lane].Partition == 0 && notifications_[places_[lane].Section].Step();
}

bool BillingProcessor::HousekeepingStep() {
    if (!countersPace_.Step()) return false;
    counters_.Lock()->WriteAndReset();
    return true;
}

void BillingProcessor::Idle(std::size_t lane) {
    if (lane < places_.size()) gateway_.EndIdleTransaction(places_[lane].Section, places_[lane].Partition);
}

void BillingProcessor::FinalStep(std::size_t lane) {
    if (lane < places_.size() && places_[lane].Partition == 0) notifications_[places_[lane].Section].Final();
}

std::vector<std::string> BillingProcessor::SigningSections() const {
    std::vector<std::string> sections;
    for (std::size_t i = 0; i < settings_.Nas.size(); ++i) {
        if (senders_.Signs(static_cast<std::int32_t>(i))) sections.push_back(settings_.Nas[i].Section);
    }
    return sections;
}

void BillingProcessor::LearnSigning(const std::vector<std::string>& sections) {
    for (std::size_t i = 0; i < settings_.Nas.size(); ++i) {
        if (std::find(sections.begin(), sections.end(), settings_.Nas[i].Section) != sections.end()) {
            senders_.Learn(static_cast<std::int32_t>(i));
        }
    }
}

}  // namespace rad
