// Counts by sender address for the reports that name the busiest senders. A flood from many
// addresses costs bounded memory: past Capacity addresses the one tracked longest goes, its
// count kept in the total, so the figures stay whole while the names are the ones that matter.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/address_map.h"
#include "platform/ip_address.h"

namespace rad {

class SenderTally {
  public:
    static constexpr std::size_t DefaultCapacity = 4096;
    explicit SenderTally(std::size_t capacity = DefaultCapacity)
        : capacity_(capacity == 0 ? 1 : capacity) {}

    void Add(const platform::IpAddress& sender, std::uint64_t count = 1);
    std::uint64_t Of(const platform::IpAddress& sender) const;
    std::uint64_t Total() const { return total_; }
    bool Empty() const { return total_ == 0; }
    std::size_t Tracked() const { return counts_.Size(); }
    // "10.0.0.1: 12, 10.0.0.2: 3 and 5 more" for the busiest `most` senders.
    std::string Busiest(std::size_t most = 10) const;
    void Clear();

  private:
    std::size_t capacity_;
    platform::AddressMap<std::uint64_t> counts_;
    std::deque<platform::IpAddress> order_;  // tracked senders, the longest tracked first
    std::uint64_t total_ = 0;
    std::uint64_t untracked_ = 0;  // senders let go for room
};

}  // namespace rad
