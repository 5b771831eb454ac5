// Who may speak for which NAS: a NAS section is reached only from its own addresses, its NAS_IP
// and the addresses and prefixes of its Source key. The door asks here before anything of a
// datagram is queued; among the sections a source may use, the NAS-IP-Address and NAS-Identifier
// the request carries choose by the same rules as ever.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace rad {

struct NasEntry;

// An IPv4 address and how many of its leading bits count (32: the address alone).
struct SourcePrefix {
    std::uint32_t Address = 0;
    std::uint8_t Length = 32;

    // The bits of an address that a prefix of this length keeps.
    static constexpr std::uint32_t Mask(unsigned length) {
        return length == 0 ? 0 : ~std::uint32_t{0} << (32 - length);
    }
    bool Contains(std::uint32_t address) const {
        return (address & Mask(Length)) == (Address & Mask(Length));
    }
    // The prefix of this length that holds the address, as a key of its own.
    std::uint64_t Key() const { return std::uint64_t{Address & Mask(Length)} << 8 | Length; }
    friend bool operator==(const SourcePrefix&, const SourcePrefix&) = default;
};

// "192.0.2.7" or "192.0.2.0/24"; none for anything else. Host bits behind the prefix are cleared.
std::optional<SourcePrefix> ParseSourcePrefix(std::string_view text);

// The entries of a comma-separated Source value; the entries that are no address or prefix, as
// written, go to rejected when it is given.
std::vector<SourcePrefix> ParseSourceList(std::string_view text,
                                          std::vector<std::string_view>* rejected = nullptr);

// Whether the NAS answers to these request attributes, by the rules of the NAS lookup: both given,
// both must match; one given, that one; none given, no NAS does.
bool NasMatches(const NasEntry& nas, std::string_view ip, std::string_view identifier);

// A NAS section reached from an address that also reaches an earlier section with another secret:
// whoever sends from there may speak for either.
struct SharedSource {
    std::int32_t Nas = -1;  // the later section, by its position
    std::int32_t Earlier =
        -1;              // the first earlier section it shares an address with, of another secret
    SourcePrefix Where;  // the narrower of the two entries that meet
};
// One per section that has such an earlier one, in file order.
std::vector<SharedSource> SourcesSharedAcrossSecrets(const std::vector<NasEntry>& nas);
// "192.0.2.7", or "192.0.2.0/24" for a prefix.
std::string PrefixText(const SourcePrefix& prefix);

class NasSources {
  public:
    // The entries must outlive the index; positions in it are the NAS indices it answers with.
    explicit NasSources(const std::vector<NasEntry>& nas);

    // Whether any NAS section may be reached from this address.
    bool Knows(std::uint32_t source) const;
    // The NAS, by its position, that a request from this source with these attributes speaks
    // for; -1 for none.
    std::int32_t Find(std::uint32_t source, std::string_view ip, std::string_view identifier) const;
    // The first NAS section this source may use, -1 for none (a probe that names no NAS).
    std::int32_t First(std::uint32_t source) const;

  private:
    template <typename Visit>
    void ForEachCandidate(std::uint32_t source, Visit&& visit) const;

    const std::vector<NasEntry>& nas_;
    // Single addresses, each with every section it reaches (prefixes that cover it included),
    // in file order; then the wider prefixes, in file order.
    std::unordered_map<std::uint32_t, std::vector<std::int32_t>> addresses_;
    std::vector<std::pair<SourcePrefix, std::int32_t>> prefixes_;
};

}  // namespace rad
