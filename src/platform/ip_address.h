// Addresses of either family as one value, and prefixes of them. An IPv4 address is kept in its
// IPv4-mapped IPv6 form (::ffff:a.b.c.d): a datagram an IPv4 host sends to a dual-stack socket
// arrives as that form, so it is the same value as the one an IPv4 socket hears, and one
// comparison, hash and prefix rule serve both families. IPv4 text stays as the system has always
// written it: four dotted decimal parts.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace rad::platform {

class IpAddress {
  public:
    using Octets = std::array<std::uint8_t, 16>;  // network order

    // 0.0.0.0.
    constexpr IpAddress() : octets_{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0} {}
    // An IPv4 address in host order.
    static constexpr IpAddress V4(std::uint32_t address) {
        IpAddress a;
        a.octets_[12] = static_cast<std::uint8_t>(address >> 24);
        a.octets_[13] = static_cast<std::uint8_t>(address >> 16);
        a.octets_[14] = static_cast<std::uint8_t>(address >> 8);
        a.octets_[15] = static_cast<std::uint8_t>(address);
        return a;
    }
    // Sixteen bytes as an IPv6 socket gives them; the IPv4-mapped ones are IPv4 addresses.
    static constexpr IpAddress V6(const Octets& octets) {
        IpAddress a;
        a.octets_ = octets;
        return a;
    }

    constexpr bool IsV4() const {
        for (int i = 0; i < 10; ++i) {
            if (octets_[static_cast<std::size_t>(i)] != 0) return false;
        }
        return octets_[10] == 0xFF && octets_[11] == 0xFF;
    }
    // The IPv4 address in host order; meaningful only where IsV4().
    constexpr std::uint32_t V4Value() const {
        return std::uint32_t{octets_[12]} << 24 | std::uint32_t{octets_[13]} << 16 |
               std::uint32_t{octets_[14]} << 8 | octets_[15];
    }
    // 0.0.0.0 or ::, which a socket binds as every address of its family.
    constexpr bool IsUnspecified() const { return *this == IpAddress() || *this == V6(Octets{}); }
    constexpr const Octets& Bytes() const { return octets_; }

    friend constexpr bool operator==(const IpAddress&, const IpAddress&) = default;
    friend constexpr auto operator<=>(const IpAddress&, const IpAddress&) = default;

  private:
    Octets octets_;
};

// How many leading bits of an address count, in the 128 bits of its IPv6 form: an IPv4 /n is
// 96 + n, so "10.0.0.0/8" and "::ffff:10.0.0.0/104" are one prefix.
struct IpPrefix {
    IpAddress Address;  // host bits cleared
    std::uint8_t Length = 128;

    // The prefix of this length holding the address.
    static IpPrefix Of(const IpAddress& address, unsigned length);
    bool Contains(const IpAddress& address) const;
    // Whether only IPv4 addresses fall in it; then its length as IPv4 writes it is Length - 96.
    bool IsV4() const { return Length >= 96 && Address.IsV4(); }
    // The length as its family writes it: 0 to 32 for IPv4, 0 to 128 for IPv6.
    unsigned FamilyLength() const { return IsV4() ? Length - 96u : Length; }
    // The bits an address of its family has that it leaves free (32 - n or 128 - n).
    unsigned FreeBits() const { return (IsV4() ? 32u : 128u) - FamilyLength(); }
    friend bool operator==(const IpPrefix&, const IpPrefix&) = default;
};

// Four decimal parts of at most three digits, each up to 255; none for anything else.
std::optional<std::uint32_t> TryParseDottedAddress(std::string_view dotted);
std::string DottedAddress(std::uint32_t address);

// An IPv4 address as TryParseDottedAddress reads it, or IPv6 text (hex groups, one "::", an
// IPv4 tail); no zone ("%eth0"), no brackets.
std::optional<IpAddress> ParseIpAddress(std::string_view text);
// "192.0.2.7" for IPv4 (the mapped form included); the recommended IPv6 text otherwise: lower
// case, no leading zeros, the longest run of zero groups as "::".
std::string AddressText(const IpAddress& address);

// "192.0.2.7", "192.0.2.0/24", "2001:db8::1" or "2001:db8::/32"; host bits behind the prefix are
// cleared. None for anything else.
std::optional<IpPrefix> ParsePrefix(std::string_view text);
// As ParsePrefix reads it; the length only where it is shorter than the whole address.
std::string PrefixText(const IpPrefix& prefix);

// Mixes both halves and every bit into the low ones: the door and the caches hash every
// datagram's source, and neighbouring addresses differ only in the last bytes.
struct IpAddressHash {
    std::size_t operator()(const IpAddress& address) const noexcept {
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        std::memcpy(&high, address.Bytes().data(), sizeof high);
        std::memcpy(&low, address.Bytes().data() + 8, sizeof low);
        std::uint64_t x = high * 0x9E3779B97F4A7C15ull + low;
        x ^= x >> 33;
        x *= 0xFF51AFD7ED558CCDull;
        x ^= x >> 33;
        x *= 0xC4CEB9FE1A85EC53ull;
        x ^= x >> 33;
        return static_cast<std::size_t>(x);
    }
};

struct IpPrefixHash {
    std::size_t operator()(const IpPrefix& prefix) const noexcept {
        return IpAddressHash{}(prefix.Address) ^ (std::size_t{prefix.Length} * 0x9E3779B1u);
    }
};

}  // namespace rad::platform
