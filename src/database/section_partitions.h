// A database section as the gateway keeps it: its partitions, each with connections of its own so
// that different subscribers' calls run at the same time, and what they share: the database's
// availability (taken as down once, however many partitions find it so) and the transactions in
// limbo already said.
#pragma once

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "database/connection.h"
#include "database/database_availability.h"
#include "database/section_connections.h"
#include "settings/settings.h"

namespace rad {

class SectionPartitions {
public:
    // partitions: at least one; not opened yet; stopping: the gateway is stopping already.
    SectionPartitions(FbClient& client, const ParameterList& parameters, std::chrono::seconds callLimit,
                      std::size_t partitions, bool stopping);
    SectionPartitions(const SectionPartitions&) = delete;
    SectionPartitions& operator=(const SectionPartitions&) = delete;

    // Opens every partition's connections; raises what the first that fails raises.
    void Open();
    std::size_t Count() const { return partitions_.size(); }
    // The partition's connections. A place past them is refused (std::out_of_range): a call
    // sent to another partition's connections would run beside that partition's lane.
    SectionConnections& At(std::size_t partition) const {
        if (partition >= partitions_.size()) {
            throw std::out_of_range("partition " + std::to_string(partition) + " of " +
                                    std::to_string(partitions_.size()));
        }
        return *partitions_[partition];
    }
    // Whether the number of a transaction started ahead over a network is asked there (see
    // SectionConnections); before the lanes run.
    void AskNumbersAhead(bool ask) {
        for (auto& partition : partitions_) partition->AskNumberAhead(ask);
    }
    void RetainCommits(bool retain) {
        for (auto& partition : partitions_) partition->RetainCommits(retain);
    }
    // What runs now or later on any of its connections gets at most a moment more. Any thread.
    void BeginStop();
    // Ends the probe and drops every connection.
    void Close();

private:
    using ProbeTarget = std::pair<std::string, std::vector<std::pair<std::string, std::string>>>;
    SectionPartitions(FbClient& client, const ParameterList& parameters, std::chrono::seconds callLimit,
                      std::size_t partitions, bool stopping, const ProbeTarget& probe);

    DatabaseAvailability availability_;
    LimboReports reported_;
    std::vector<std::unique_ptr<SectionConnections>> partitions_;
};

}  // namespace rad
