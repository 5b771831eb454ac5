#include "database/section_partitions.h"

#include <algorithm>
#include <string>
#include <utility>

#include "database/database_section.h"

namespace rad {
namespace {

// The database as its connections open it, for the availability probe.
std::pair<std::string, std::vector<std::pair<std::string, std::string>>> OpenedAs(FbClient& client,
                                                                                  const ParameterList& parameters) {
    FbDatabase database(client);
    ConfigureDatabase(database, parameters);
    return {database.DatabaseName, database.Params};
}

}  // namespace

SectionPartitions::SectionPartitions(FbClient& client, const ParameterList& parameters,
                                     std::chrono::seconds callLimit, std::size_t partitions, bool stopping)
    : SectionPartitions(client, parameters, callLimit, partitions, stopping, OpenedAs(client, parameters)) {}

SectionPartitions::SectionPartitions(FbClient& client, const ParameterList& parameters,
                                     std::chrono::seconds callLimit, std::size_t partitions, bool stopping,
                                     const ProbeTarget& probe)
    : availability_(client, probe.first, probe.second) {
    partitions = std::max<std::size_t>(partitions, 1);
    partitions_.reserve(partitions);
    for (std::size_t i = 0; i < partitions; ++i) {
        partitions_.push_back(
            std::make_unique<SectionConnections>(client, parameters, callLimit, stopping, availability_, reported_));
    }
}

void SectionPartitions::Open() {
    for (auto& partition : partitions_) partition->Open();
}

void SectionPartitions::BeginStop() {
    for (auto& partition : partitions_) partition->BeginStop();
}

void SectionPartitions::Close() {
    availability_.Stop();
    for (auto& partition : partitions_) partition->Close();
}

}  // namespace rad
