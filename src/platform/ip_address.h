// Addresses of either family as one value, and prefixes of them. An IPv4 address is kept in its
// IPv4-mapped IPv6 form (::ffff:a.b.c.d): a datagram an IPv4 host sends to a dual-stack socket
// arrives as that form, so it is the same value as the one an IPv4 socket hears, and one
// comparison, hash and prefix rule serve both families. IPv4 text stays as the system has always
// written it: four dotted decimal parts.
#pragma once

#include <array>
#include <bit>
#include <charconv>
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

    // Asked of every datagram's source: two word comparisons.
    constexpr bool IsV4() const {
        constexpr IpAddress::Octets Mapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0};
        const auto words = std::bit_cast<std::array<std::uint64_t, 2>>(octets_);
        const auto mapped = std::bit_cast<std::array<std::uint64_t, 2>>(Mapped);
        const std::uint64_t low = std::endian::native == std::endian::little ? 0xFFFFFFFFull : ~0ull << 32;
        return words[0] == 0 && (words[1] & low) == mapped[1];
    }
    // The IPv4 address in host order; meaningful only where IsV4().
    constexpr std::uint32_t V4Value() const {
        return std::uint32_t{octets_[12]} << 24 | std::uint32_t{octets_[13]} << 16 |
               std::uint32_t{octets_[14]} << 8 | octets_[15];
    }
    // 0.0.0.0 or ::, which a socket binds as every address of its family.
    constexpr bool IsUnspecified() const { return *this == IpAddress() || *this == V6(Octets{}); }
    constexpr const Octets& Bytes() const { return octets_; }

    // As two words: the door and the caches compare every datagram's source, and a byte array's
    // own comparison is a call to memcmp.
    friend constexpr bool operator==(const IpAddress& a, const IpAddress& b) {
        const auto x = std::bit_cast<std::array<std::uint64_t, 2>>(a.octets_);
        const auto y = std::bit_cast<std::array<std::uint64_t, 2>>(b.octets_);
        return x[0] == y[0] && x[1] == y[1];
    }
    friend constexpr auto operator<=>(const IpAddress& a, const IpAddress& b) { return a.octets_ <=> b.octets_; }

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
inline std::optional<std::uint32_t> TryParseDottedAddress(std::string_view dotted) {
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (dotted.empty() || dotted.front() != '.') return std::nullopt;
            dotted.remove_prefix(1);
        }
        unsigned value = 0;
        const auto [end, error] = std::from_chars(dotted.data(), dotted.data() + dotted.size(), value);
        const auto digits = static_cast<std::size_t>(end - dotted.data());
        if (error != std::errc() || digits == 0 || digits > 3 || value > 255) return std::nullopt;
        address = address << 8 | value;
        dotted.remove_prefix(digits);
    }
    if (!dotted.empty()) return std::nullopt;
    return address;
}

// Inline, as it was: the door writes the NAS-IP-Address of every datagram this way.
inline std::string DottedAddress(std::uint32_t a) {
    return std::to_string(a >> 24) + '.' + std::to_string((a >> 16) & 0xFF) + '.' + std::to_string((a >> 8) & 0xFF) +
           '.' + std::to_string(a & 0xFF);
}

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

// Cheap, as the hash tables it serves recompute it for every entry they pass. An IPv4 address
// hashes to itself in host order, as its number did before there were two families: neighbours go
// to neighbouring buckets of the tables' prime-sized arrays, and the bucket is found by a division
// of a 32-bit number, which the processor does in a fraction of a 64-bit one's time. IPv6: the last
// eight bytes read as a number, the first eight mixed in.
struct IpAddressHash {
    static constexpr std::uint64_t BigEndian(const std::uint8_t* p) {
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) value = value << 8 | p[i];
        return value;
    }
    std::size_t operator()(const IpAddress& address) const noexcept {
        const std::uint8_t* bytes = address.Bytes().data();
        const std::uint64_t high = BigEndian(bytes);
        const std::uint64_t low = BigEndian(bytes + 8);
        if (high == 0 && (low >> 32) == 0xFFFF) return static_cast<std::size_t>(low & 0xFFFFFFFFu);
        return static_cast<std::size_t>(low ^ (high * 0x9E3779B97F4A7C15ull));
    }
};

struct IpPrefixHash {
    std::size_t operator()(const IpPrefix& prefix) const noexcept {
        return IpAddressHash{}(prefix.Address) ^ (std::size_t{prefix.Length} * 0x9E3779B1u);
    }
};

}  // namespace rad::platform
