// The subscriber a datagram speaks for, read at the door from its raw attributes (one walk, no
// decoding), so that a database section's partitions can keep one subscriber's requests together
// and in arrival order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace rad {

// The User-Name's value; for an Accounting-Request without one, its Class, else its
// Acct-Session-Id; empty when the datagram has none of them. Trailing blanks are no part of it,
// since the billing database compares texts without them ("p1 " is the subscriber "p1"), and a
// value of blanks alone counts as none.
std::span<const std::uint8_t> SubscriberKey(std::span<const std::uint8_t> datagram);

// The partition, of that many, the datagram's subscriber goes to: the same for every datagram of
// one key (letters of either case alike, Latin and Windows-1251 Cyrillic, for a procedure that
// compares names so); the first for a datagram without a key. Keys the database might take as
// equal must meet here, or two partitions would admit one subscriber in parallel transactions
// that do not see each other; a key that meets more than it must only costs parallelism.
std::size_t SubscriberPartition(std::span<const std::uint8_t> datagram, std::size_t partitions);

}  // namespace rad
