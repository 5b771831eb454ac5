// The subscriber a datagram speaks for, read at the door from its raw attributes (one walk, no
// decoding), so that a database section's partitions can keep one subscriber's requests together
// and in arrival order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace rad {

// The User-Name's value; for an Accounting-Request without one, its Class, else its
// Acct-Session-Id (an empty value counts as none); empty when the datagram has none of them.
std::span<const std::uint8_t> SubscriberKey(std::span<const std::uint8_t> datagram);

// The partition, of that many, the datagram's subscriber goes to: the same for every datagram of
// one key (letters of either case alike); the first for a datagram without a key.
std::size_t SubscriberPartition(std::span<const std::uint8_t> datagram, std::size_t partitions);

}  // namespace rad
