/*
 * Picks the bytes that stand for a datagram's subscriber and hashes them to a partition number.
 * Both functions read the raw datagram and keep no state, so equal keys meet in one partition
 * whichever thread asks. The key is a view into the datagram and lives no longer than it.
 */
#include "radius/subscriber_key.h"

#include <optional>

#include "radius/dictionary.h"
#include "radius/packet.h"

namespace rad {

std::span<const std::uint8_t> SubscriberKey(std::span<const std::uint8_t> datagram) {
    if (datagram.size() < HeaderBytes) return {};
    const bool accounting = datagram[0] == CodeAccountingRequest;
    // The first non-empty one of each is remembered, as a User-Name may still follow.
    std::optional<std::span<const std::uint8_t>> classValue;
    std::optional<std::span<const std::uint8_t>> sessionId;
    AttributeCursor cursor(datagram.subspan(HeaderBytes));
    while (const auto attribute = cursor.Next()) {
        const std::span<const std::uint8_t> value = attribute->subspan(2);
        if (value.empty()) continue;  // names no one
        switch ((*attribute)[0]) {
            case AttrUserName:
                return value;
            case AttrClass:
                if (!classValue) classValue = value;
                break;
            case AttrAcctSessionId:
                if (!sessionId) sessionId = value;
                break;
            default:
                break;
        }
    }
    // Other codes have only the User-Name as key.
    if (!accounting) return {};
    if (classValue) return *classValue;
    return sessionId.value_or(std::span<const std::uint8_t>());
}

std::size_t SubscriberPartition(std::span<const std::uint8_t> datagram, std::size_t partitions) {
    if (partitions <= 1) return 0;
    const std::span<const std::uint8_t> key = SubscriberKey(datagram);
    if (key.empty()) return 0;
    // FNV-1a: spreads short, similar names evenly, and costs a multiply a byte.
    std::uint64_t hash = 14695981039346656037ull;
    for (std::uint8_t byte : key) {
        // ASCII capitals are folded before hashing, so "Alice" and "ALICE" share a partition;
        // other bytes count as they are.
        const std::uint8_t folded = byte >= 'A' && byte <= 'Z' ? static_cast<std::uint8_t>(byte - 'A' + 'a') : byte;
        hash = (hash ^ folded) * 1099511628211ull;
    }
    return static_cast<std::size_t>(hash % partitions);
}

}  // namespace rad
