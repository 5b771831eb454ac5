// Who may speak for which NAS: a NAS section is reached only from its own addresses, its NAS_IP
// and the addresses and prefixes of its Source key. The door asks here before anything of a
// datagram is queued; among the sections a source may use, the NAS-IP-Address and NAS-Identifier
// the request carries choose by the same rules as ever.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/address_map.h"
#include "platform/ip_address.h"

namespace rad {

struct NasEntry;

// How a NAS reaches the server: datagrams to the UDP ports, or a TLS connection to TlsPort.
enum class NasTransport { Udp, Tls };

using platform::IpAddress;
using platform::IpPrefix;

// The entries of a comma-separated list of addresses and prefixes of either family (Source);
// the entries that are none, as written, go to rejected when it is given.
std::vector<IpPrefix> ParsePrefixList(std::string_view text,
                                      std::vector<std::string_view>* rejected = nullptr);

// Whether the NAS answers to what a request names, by the rules of the NAS lookup: an address
// (its NAS-IP-Address as dotted text, or its NAS-IPv6-Address as AddressText writes it: either
// will do) and an identifier both given, both must match; one given, that one; none given, no
// NAS does.
bool NasMatches(const NasEntry& nas, std::string_view ip, std::string_view identifier,
                std::string_view ipv6 = {});

// A NAS section reached from an address that also reaches an earlier section with another secret:
// whoever sends from there may speak for either.
struct SharedSource {
    std::int32_t Nas = -1;  // the later section, by its position
    std::int32_t Earlier =
        -1;          // the first earlier section it shares an address with, of another secret
    IpPrefix Where;  // the narrower of the two entries that meet
};
// One per section that has such an earlier one, in file order.
std::vector<SharedSource> SourcesSharedAcrossSecrets(const std::vector<NasEntry>& nas);

class NasSources {
  public:
    // The entries must outlive the index; positions in it are the NAS indices it answers with.
    // Only the sections of the transport given are reached.
    explicit NasSources(const std::vector<NasEntry>& nas, NasTransport transport = NasTransport::Udp);

    // Whether any NAS section may be reached from this address.
    bool Knows(const IpAddress& source) const;
    // The NAS, by its position, that a request from this source naming these speaks for; -1 for
    // none.
    std::int32_t Find(const IpAddress& source, std::string_view ip, std::string_view identifier,
                      std::string_view ipv6 = {}) const;
    // The first NAS section this source may use, -1 for none (a probe that names no NAS).
    std::int32_t First(const IpAddress& source) const;

  private:
    template <typename Visit>
    void ForEachCandidate(const IpAddress& source, Visit&& visit) const;
    const std::vector<NasEntry>& nas_;
    // Single addresses, each with every section it reaches (prefixes that cover it included),
    // in file order; then the wider prefixes, in file order.
    platform::AddressMap<std::vector<std::int32_t>> addresses_;
    std::vector<std::pair<IpPrefix, std::int32_t>> prefixes_;
};

}  // namespace rad
