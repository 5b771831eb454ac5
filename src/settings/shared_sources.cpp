#include <algorithm>
#include <bitset>
#include <unordered_map>

#include "settings/nas_sources.h"
#include "settings/settings.h"

namespace rad {
namespace {

// A section as a candidate partner, with the entry it was met by.
struct Candidate {
    std::int32_t Nas = -1;
    IpPrefix Where;
};

// Of a set of sections, the first, and the first whose secret differs from the first's. For any
// section s that is all it takes to find the first of the set whose secret differs from s's: the
// first itself when its secret differs, else the other. Two such summaries merge into one, so the
// check stays linear however many sections share an address.
struct Summary {
    Candidate First;
    Candidate Other;
};

class Summaries {
  public:
    explicit Summaries(const std::vector<NasEntry>& nas) : nas_(nas) {}

    void Add(Summary& into, const Summary& from) const {
        const Candidate all[] = {into.First, into.Other, from.First, from.Other};
        Summary merged;
        for (const Candidate& c : all) {
            if (c.Nas >= 0 && (merged.First.Nas < 0 || c.Nas < merged.First.Nas)) merged.First = c;
        }
        for (const Candidate& c : all) {
            if (c.Nas >= 0 && Secret(c.Nas) != Secret(merged.First.Nas) &&
                (merged.Other.Nas < 0 || c.Nas < merged.Other.Nas)) {
                merged.Other = c;
            }
        }
        into = merged;
    }

    // The first section of the set whose secret differs from this one's; none when there is none.
    Candidate DifferentFrom(const Summary& set, std::int32_t nas) const {
        if (set.First.Nas >= 0 && Secret(set.First.Nas) != Secret(nas)) return set.First;
        return set.Other;
    }

  private:
    const std::string& Secret(std::int32_t nas) const {
        return nas_[static_cast<std::size_t>(nas)].SharedSecret;
    }
    const std::vector<NasEntry>& nas_;
};

// The sections of one address or prefix, in file order.
struct Group {
    IpPrefix Prefix;
    std::vector<std::int32_t> Sections;
    Summary Own;
    Summary Met;  // its own, those of the wider prefixes that hold it, and of the narrower it holds
};

}  // namespace

std::vector<SharedSource> SourcesSharedAcrossSecrets(const std::vector<NasEntry>& nas) {
    const Summaries summaries(nas);
    std::unordered_map<IpPrefix, Group, platform::IpPrefixHash> groups;
    std::bitset<129> lengths;  // bit n: some entry of length n
    for (std::size_t i = 0; i < nas.size(); ++i) {
        for (const IpPrefix& prefix : nas[i].Sources) {
            Group& group = groups[prefix];
            group.Prefix = prefix;
            if (!group.Sections.empty() && group.Sections.back() == static_cast<std::int32_t>(i))
                continue;
            group.Sections.push_back(static_cast<std::int32_t>(i));
            summaries.Add(group.Own, Summary{{static_cast<std::int32_t>(i), prefix}, {}});
            lengths.set(prefix.Length);
        }
    }
    for (auto& [key, group] : groups) group.Met = group.Own;
    // Prefixes either nest or do not meet at all: each entry meets the wider ones that hold it,
    // one look-up per length, and the wider ones meet it back.
    for (auto& [key, group] : groups) {
        for (unsigned length = 0; length < group.Prefix.Length; ++length) {
            if (!lengths.test(length)) continue;
            const auto wider = groups.find(IpPrefix::Of(group.Prefix.Address, length));
            if (wider == groups.end()) continue;
            summaries.Add(group.Met, wider->second.Own);
            summaries.Add(wider->second.Met, group.Own);
        }
    }
    std::vector<SharedSource> found(nas.size());
    for (const auto& [key, group] : groups) {
        for (const std::int32_t section : group.Sections) {
            const Candidate partner = summaries.DifferentFrom(group.Met, section);
            if (partner.Nas < 0 || partner.Nas >= section) continue;
            SharedSource& best = found[static_cast<std::size_t>(section)];
            if (best.Earlier >= 0 && best.Earlier <= partner.Nas) continue;
            const bool partnerNarrower = partner.Where.Length > group.Prefix.Length;
            best = {section, partner.Nas, partnerNarrower ? partner.Where : group.Prefix};
        }
    }
    std::erase_if(found, [](const SharedSource& s) { return s.Earlier < 0; });
    return found;
}

}  // namespace rad
