// What the settings check judges of addresses by what they cover, not by how they are written:
// a Source prefix that lets every IPv4 host in, and LocalIP entries that would bind one port
// twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/ip_address.h"
#include "settings/settings_text.h"

namespace rad {

// The most characters an IPv6 address takes as AddressText writes it: eight groups of four.
inline constexpr std::int32_t LongestIpv6Text = 39;

// Whether every IPv4 address falls in the prefix: it holds ::ffff:0:0/96, as ::/80 and
// ::ffff:0:0/95 do however long they look as IPv6. Such a Source lets anyone in.
bool CoversEveryIpv4Address(const platform::IpPrefix& prefix);

// The most characters NAS_IP_ADDRESS may need for the NAS of this section when it is an IPv6 NAS:
// its IPv6 NAS_IP's text, or the longest IPv6 text for a Source that lets IPv6 hosts in; 0 for a
// NAS reached over IPv4 alone, which keeps sending what it always sent.
std::int32_t Ipv6NasAddressCharacters(const SettingsSection& section);

// The pairs of LocalIP's entries, by position (the earlier first), that would bind one port
// twice: one address written twice (in either form), or a wildcard beside an address it already
// covers (0.0.0.0 covers every IPv4 address; "::" is bound for both families, so it covers all).
// Entries that are no address are left to the other rules.
std::vector<std::pair<std::size_t, std::size_t>> ClashingListenAddresses(
    const std::vector<std::string>& addresses);

}  // namespace rad
