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
        if (error != std::errc() || end != bits.data() + bits.size() || bits.empty() || length > 32) return std::nullopt;
        prefix.Length = static_cast<std::uint8_t>(length);
        prefix.Address &= SourcePrefix::Mask(length);
    }
    return prefix;
}

std::vector<SourcePrefix> ParseSourceList(std::string_view text, std::vector<std::string_view>* rejected) {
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
    return (ip.empty() || nas.NasIP == ip) && (identifier.empty() || nas.NasIdentifier == identifier);
}

NasSources::NasSources(const std::vector<NasEntry>& nas) : nas_(nas) {
    for (std::size_t i = 0; i < nas.size(); ++i) {
        for (const SourcePrefix& prefix : nas[i].Sources) {
            if (prefix.Length < 32) prefixes_.emplace_back(prefix, static_cast<std::int32_t>(i));
        }
    }
    for (std::size_t i = 0; i < nas.size(); ++i) {
        for (const SourcePrefix& prefix : nas[i].Sources) {
            if (prefix.Length < 32 || addresses_.contains(prefix.Address)) continue;
            std::vector<std::int32_t>& reached = addresses_[prefix.Address];
            for (std::size_t j = 0; j < nas.size(); ++j) {
                const auto& sources = nas[j].Sources;
                if (std::any_of(sources.begin(), sources.end(),
                                [&](const SourcePrefix& p) { return p.Contains(prefix.Address); })) {
                    reached.push_back(static_cast<std::int32_t>(j));
                }
            }
        }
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

bool NasSources::Knows(std::uint32_t source) const { return First(source) >= 0; }

std::int32_t NasSources::Find(std::uint32_t source, std::string_view ip, std::string_view identifier) const {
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
