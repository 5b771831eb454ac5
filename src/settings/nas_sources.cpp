#include "settings/nas_sources.h"

#include <algorithm>
#include <charconv>

#include "common/ascii.h"
#include "common/ipv4.h"
#include "settings/settings.h"

namespace rad {

std::optional<SourcePrefix> ParseSourcePrefix(std::string_view text) {
    const auto slash = text.find('/');
    const auto address = TryParseDottedAddress(text.substr(0, slash));
    if (!address) return std::nullopt;
    SourcePrefix prefix{*address, 32};
    if (slash != std::string_view::npos) {
        const std::string_view bits = text.substr(slash + 1);
        unsigned length = 0;
        const auto [end, error] = std::from_chars(bits.data(), bits.data() + bits.size(), length);
        if (error != std::errc() || end != bits.data() + bits.size() || bits.empty() || length > 32)
            return std::nullopt;
        prefix.Length = static_cast<std::uint8_t>(length);
        prefix.Address &= SourcePrefix::Mask(length);
    }
    return prefix;
}

std::vector<SourcePrefix> ParseSourceList(std::string_view text,
                                          std::vector<std::string_view>* rejected) {
    std::vector<SourcePrefix> prefixes;
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string_view entry = TrimText(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (entry.empty()) continue;
        if (const auto prefix = ParseSourcePrefix(entry)) {
            prefixes.push_back(*prefix);
        } else if (rejected != nullptr) {
            rejected->push_back(entry);
        }
    }
    return prefixes;
}

bool NasMatches(const NasEntry& nas, std::string_view ip, std::string_view identifier) {
    if (ip.empty() && identifier.empty()) return false;
    return (ip.empty() || nas.NasIP == ip) &&
           (identifier.empty() || nas.NasIdentifier == identifier);
}

NasSources::NasSources(const std::vector<NasEntry>& nas) : nas_(nas) {
    // The sections of each address and prefix in file order, and which prefix lengths occur: an
    // address then finds the prefixes that cover it by one look-up per length, not by a walk over
    // every section (a file of 100,000 NAS sections took a minute to load that way).
    std::unordered_map<std::uint64_t, std::vector<std::int32_t>> byPrefix;
    std::uint32_t lengths = 0;  // bit n: some prefix of length n < 32
    for (std::size_t i = 0; i < nas.size(); ++i) {
        for (const SourcePrefix& prefix : nas[i].Sources) {
            auto& sections = byPrefix[prefix.Key()];
            if (sections.empty() || sections.back() != static_cast<std::int32_t>(i)) {
                sections.push_back(static_cast<std::int32_t>(i));
            }
            if (prefix.Length < 32) {
                prefixes_.emplace_back(prefix, static_cast<std::int32_t>(i));
                lengths |= std::uint32_t{1} << prefix.Length;
            }
        }
    }
    for (const auto& [key, sections] : byPrefix) {
        if ((key & 0xFF) != 32) continue;
        const auto address = static_cast<std::uint32_t>(key >> 8);
        std::vector<std::int32_t> reached = sections;
        for (unsigned length = 0; length < 32; ++length) {
            if ((lengths & (std::uint32_t{1} << length)) == 0) continue;
            const auto wider =
                byPrefix.find(SourcePrefix{address, static_cast<std::uint8_t>(length)}.Key());
            if (wider != byPrefix.end())
                reached.insert(reached.end(), wider->second.begin(), wider->second.end());
        }
        if (reached.size() > sections.size()) {
            std::sort(reached.begin(), reached.end());
            reached.erase(std::unique(reached.begin(), reached.end()), reached.end());
        }
        addresses_.emplace(address, std::move(reached));
    }
}

template <typename Visit>
void NasSources::ForEachCandidate(std::uint32_t source, Visit&& visit) const {
    if (const auto found = addresses_.find(source); found != addresses_.end()) {
        for (const std::int32_t index : found->second) {
            if (visit(index)) return;
        }
        return;
    }
    for (const auto& [prefix, index] : prefixes_) {
        if (prefix.Contains(source) && visit(index)) return;
    }
}

bool NasSources::Knows(std::uint32_t source) const {
    return First(source) >= 0;
}

std::int32_t NasSources::Find(std::uint32_t source, std::string_view ip,
                              std::string_view identifier) const {
    std::int32_t chosen = -1;
    ForEachCandidate(source, [&](std::int32_t index) {
        if (!NasMatches(nas_[static_cast<std::size_t>(index)], ip, identifier)) return false;
        chosen = index;
        return true;
    });
    return chosen;
}

std::int32_t NasSources::First(std::uint32_t source) const {
    std::int32_t first = -1;
    ForEachCandidate(source, [&](std::int32_t index) {
        first = index;
        return true;
    });
    return first;
}

}  // namespace rad
