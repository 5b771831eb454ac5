/*
 * Keeps the counts in a map and the order of arrival in a queue. Both hold the same addresses and
 * must change together, since the front of the queue picks which map entry is dropped when the
 * tally is full.
 */
#include "logging/sender_tally.h"

#include <algorithm>
#include <vector>

#include "logging/format.h"
#include "platform/ip_address.h"

namespace rad {

void SenderTally::Add(const platform::IpAddress& sender, std::uint64_t count) {
    total_ += count;
    if (std::uint64_t* found = counts_.Find(sender)) {
        *found += count;
        return;
    }
    // With capacity 2 and A: 5, B: 1 tracked, adding C drops A: Of(A) becomes 0 while the total
    // goes on to 7. If A returns, it starts a new count at the back of the queue.
    if (counts_.Size() >= capacity_) {
        counts_.Erase(order_.front());
        order_.pop_front();
        ++untracked_;
    }
    counts_.Emplace(sender, count);
    order_.push_back(sender);
}

std::uint64_t SenderTally::Of(const platform::IpAddress& sender) const {
    const std::uint64_t* found = counts_.Find(sender);
    return found == nullptr ? 0 : *found;
}

std::string SenderTally::Busiest(std::size_t most) const {
    std::vector<std::pair<platform::IpAddress, std::uint64_t>> senders;
    senders.reserve(counts_.Size());
    counts_.ForEach([&](const platform::IpAddress& address, std::uint64_t count) {
        senders.emplace_back(address, count);
    });
    // Only the named senders need sorting; the rest are just counted.
    const std::size_t named = std::min(most, senders.size());
    // Equal counts in address order, so a report reads the same however the map was filled.
    std::partial_sort(senders.begin(), senders.begin() + static_cast<std::ptrdiff_t>(named),
                      senders.end(), [](const auto& a, const auto& b) {
                          return a.second != b.second ? a.second > b.second : a.first < b.first;
                      });
    std::string text;
    for (std::size_t i = 0; i < named; ++i) {
        text += Format("%s%s: %llu", i == 0 ? "" : ", ",
                       platform::AddressText(senders[i].first).c_str(),
                       static_cast<unsigned long long>(senders[i].second));
    }
    // With 3 tracked senders, 2 of them named and 4 let go earlier, the text ends in "and 5 more".
    const std::uint64_t more = senders.size() - named + untracked_;
    if (more > 0) text += Format(" and %llu more", static_cast<unsigned long long>(more));
    return text;
}

// The capacity stays as constructed.
void SenderTally::Clear() {
    counts_.Clear();
    order_.clear();
    total_ = 0;
    untracked_ = 0;
}

}  // namespace rad
