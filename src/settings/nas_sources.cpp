#include "settings/nas_sources.h"

#include <algorithm>
#include <bitset>

#include "settings/settings.h"
#include "settings/settings_text.h"

namespace rad {

std::vector<IpPrefix> ParsePrefixList(std::string_view text,
                                      std::vector<std::string_view>* rejected) {
    std::vector<IpPrefix> prefixes;
    for (const std::string_view entry : ListEntries(text)) {
        if (const auto prefix = platform::ParsePrefix(entry)) {
            prefixes.push_back(*prefix);
        } else if (rejected != nullptr) {
            rejected->push_back(entry);
        }
    }
    return prefixes;
}

bool NasMatches(const NasEntry& nas, std::string_view ip, std::string_view identifier,
                std::string_view ipv6) {
    const bool address = !ip.empty() || !ipv6.empty();
    if (!address && identifier.empty()) return false;
    const bool addressMatches =
        (!ip.empty() && nas.NasIP == ip) || (!ipv6.empty() && nas.NasIpv6 == ipv6);
    return (!address || addressMatches) && (identifier.empty() || nas.NasIdentifier == identifier);
}

NasSources::NasSources(const std::vector<NasEntry>& nas, NasTransport transport) : nas_(nas) {
    // The sections of each address and prefix in file order, and which prefix lengths occur: an
    // address then finds the prefixes that cover it by one look-up per length, not by a walk over
    // every section (a file of 100,000 NAS sections took a minute to load that way).
    std::unordered_map<IpPrefix, std::vector<std::int32_t>, platform::IpPrefixHash> byPrefix;
    std::bitset<128> lengths;  // bit n: some prefix of length n < 128
    for (std::size_t i = 0; i < nas.size(); ++i) {
        // A NAS is heard on its own transport alone: a TLS NAS's address sends no datagram of it.
        if (nas[i].Transport != transport) continue;
        for (const IpPrefix& prefix : nas[i].Sources) {
            auto& sections = byPrefix[prefix];
            if (sections.empty() || sections.back() != static_cast<std::int32_t>(i)) {
                sections.push_back(static_cast<std::int32_t>(i));
            }
            if (prefix.Length < 128) {
                prefixes_.emplace_back(prefix, static_cast<std::int32_t>(i));
                lengths.set(prefix.Length);
            }
        }
    }
    for (const auto& [single, sections] : byPrefix) {
        if (single.Length != 128) continue;
        const IpAddress& address = single.Address;
        std::vector<std::int32_t> reached = sections;
        for (unsigned length = 0; length < 128; ++length) {
            if (!lengths.test(length)) continue;
            const auto wider = byPrefix.find(IpPrefix::Of(address, length));
            if (wider != byPrefix.end())
                reached.insert(reached.end(), wider->second.begin(), wider->second.end());
        }
        if (reached.size() > sections.size()) {
            std::sort(reached.begin(), reached.end());
            reached.erase(std::unique(reached.begin(), reached.end()), reached.end());
        }
        addresses_.Emplace(address, std::move(reached));
    }
}

template <typename Visit>
void NasSources::ForEachCandidate(const IpAddress& source, Visit&& visit) const {
    if (const std::vector<std::int32_t>* sections = addresses_.Find(source)) {
        for (const std::int32_t index : *sections) {
            if (visit(index)) return;
        }
        return;
    }
    for (const auto& [prefix, index] : prefixes_) {
        if (prefix.Contains(source) && visit(index)) return;
    }
}

bool NasSources::Knows(const IpAddress& source) const {
    return First(source) >= 0;
}

std::int32_t NasSources::Find(const IpAddress& source, std::string_view ip,
                              std::string_view identifier, std::string_view ipv6) const {
    std::int32_t chosen = -1;
    ForEachCandidate(source, [&](std::int32_t index) {
        if (!NasMatches(nas_[static_cast<std::size_t>(index)], ip, identifier, ipv6)) return false;
        chosen = index;
        return true;
    });
    return chosen;
}

std::int32_t NasSources::First(const IpAddress& source) const {
    std::int32_t first = -1;
    ForEachCandidate(source, [&](std::int32_t index) {
        first = index;
        return true;
    });
    return first;
}

}  // namespace rad
