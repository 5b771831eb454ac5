#include "settings/address_rules.h"

#include <algorithm>
#include <optional>

#include "settings/nas_sources.h"
#include "settings/settings.h"

namespace rad {
namespace {

using platform::IpAddress;

// Whether a socket on the first address takes datagrams meant for the second.
bool Covers(const IpAddress& wide, const IpAddress& narrow) {
    if (wide == narrow) return true;
    if (wide == IpAddress::V6({})) return true;  // dual-stack: both families
    return wide == IpAddress::V4(0) && narrow.IsV4();
}

}  // namespace

bool CoversEveryIpv4Address(const platform::IpPrefix& prefix) {
    return prefix.Length <= 96 && prefix.Contains(IpAddress::V4(0));
}

std::int32_t Ipv6NasAddressCharacters(const SettingsSection& section) {
    std::size_t longest = NasIpv6Text(LookupValue(section.Lines, "NAS_IP").value_or("")).size();
    for (const IpPrefix& prefix : ParsePrefixList(LookupValue(section.Lines, "Source").value_or(""))) {
        if (prefix.IsV4()) continue;
        // A NAS that sends from such an address and names no address of its own is told by it.
        longest = std::max(longest, prefix.Length == 128 ? platform::AddressText(prefix.Address).size()
                                                         : std::size_t{LongestIpv6Text});
    }
    return static_cast<std::int32_t>(longest);
}

std::vector<std::pair<std::size_t, std::size_t>> ClashingListenAddresses(
    const std::vector<std::string>& addresses) {
    std::vector<std::optional<IpAddress>> parsed;
    for (const std::string& text : addresses) parsed.push_back(platform::ParseIpAddress(text));
    std::vector<std::pair<std::size_t, std::size_t>> clashes;
    for (std::size_t later = 1; later < parsed.size(); ++later) {
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            if (!parsed[earlier] || !parsed[later]) continue;
            if (Covers(*parsed[earlier], *parsed[later]) || Covers(*parsed[later], *parsed[earlier])) {
                clashes.emplace_back(earlier, later);
                break;  // one line per entry is enough to mend it
            }
        }
    }
    return clashes;
}

}  // namespace rad
