#include "platform/ip_address.h"

#include <charconv>

namespace rad::platform {
namespace {

constexpr std::size_t Groups = 8;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Groups of one to four hex digits between colons, the last two groups possibly an IPv4
// address; into groups from the front. How many were read, none for bad text.
std::optional<std::size_t> ReadGroups(std::string_view text,
                                      std::array<std::uint16_t, Groups>& groups, std::size_t room) {
    std::size_t count = 0;
    if (text.empty()) return count;
    while (true) {
        const auto colon = text.find(':');
        const std::string_view part = text.substr(0, colon);
        if (colon == std::string_view::npos && part.find('.') != std::string_view::npos) {
            const auto v4 = TryParseDottedAddress(part);
            if (!v4 || count + 2 > room) return std::nullopt;
            groups[count++] = static_cast<std::uint16_t>(*v4 >> 16);
            groups[count++] = static_cast<std::uint16_t>(*v4 & 0xFFFF);
            return count;
        }
        if (part.empty() || part.size() > 4 || count == room) return std::nullopt;
        unsigned value = 0;
        for (const char c : part) {
            const int digit = HexDigit(c);
            if (digit < 0) return std::nullopt;
            value = value << 4 | static_cast<unsigned>(digit);
        }
        groups[count++] = static_cast<std::uint16_t>(value);
        if (colon == std::string_view::npos) return count;
        text.remove_prefix(colon + 1);
    }
}

std::optional<IpAddress> ParseIpv6(std::string_view text) {
    std::array<std::uint16_t, Groups> head{};
    std::array<std::uint16_t, Groups> tail{};
    std::size_t headCount = 0;
    std::size_t tailCount = 0;
    const auto gap = text.find("::");
    if (gap == std::string_view::npos) {
        const auto read = ReadGroups(text, head, Groups);
        if (!read || *read != Groups) return std::nullopt;
        headCount = *read;
    } else {
        const std::string_view after = text.substr(gap + 2);
        // An IPv4 tail ends the text; one more gap is not allowed.
        if (after.find("::") != std::string_view::npos ||
            text.substr(0, gap).find('.') != std::string_view::npos) {
            return std::nullopt;
        }
        const auto front = ReadGroups(text.substr(0, gap), head, Groups - 1);
        if (!front) return std::nullopt;
        const auto back = ReadGroups(after, tail, Groups - 1 - *front);
        if (!back) return std::nullopt;
        headCount = *front;
        tailCount = *back;
    }
    IpAddress::Octets octets{};
    const auto put = [&octets](std::size_t group, std::uint16_t value) {
        octets[group * 2] = static_cast<std::uint8_t>(value >> 8);
        octets[group * 2 + 1] = static_cast<std::uint8_t>(value);
    };
    for (std::size_t i = 0; i < headCount; ++i) put(i, head[i]);
    for (std::size_t i = 0; i < tailCount; ++i) put(Groups - tailCount + i, tail[i]);
    return IpAddress::V6(octets);
}

std::string Ipv6Text(const IpAddress& address) {
    std::array<unsigned, Groups> groups{};
    for (std::size_t i = 0; i < Groups; ++i)
        groups[i] = unsigned{address.Bytes()[i * 2]} << 8 | address.Bytes()[i * 2 + 1];
    // The longest run of two or more zero groups, the first of equals.
    std::size_t runStart = Groups;
    std::size_t runLength = 1;
    for (std::size_t i = 0; i < Groups;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < Groups && groups[end] == 0) ++end;
        if (end - i > runLength) {
            runStart = i;
            runLength = end - i;
        }
        i = end;
    }
    static constexpr char Hex[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < Groups; ++i) {
        if (i == runStart) {
            text += "::";
            i += runLength - 1;
            continue;
        }
        if (!text.empty() && text.back() != ':') text += ':';
        bool leading = true;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (groups[i] >> shift) & 0xF;
            if (leading && digit == 0 && shift > 0) continue;
            leading = false;
            text += Hex[digit];
        }
    }
    return text;
}

}  // namespace

IpPrefix IpPrefix::Of(const IpAddress& address, unsigned length) {
    IpPrefix prefix;
    prefix.Length = static_cast<std::uint8_t>(length > 128 ? 128 : length);
    IpAddress::Octets octets = address.Bytes();
    for (std::size_t i = 0; i < octets.size(); ++i) {
        const unsigned bitsBefore = static_cast<unsigned>(i) * 8;
        if (bitsBefore >= prefix.Length) {
            octets[i] = 0;
        } else if (prefix.Length - bitsBefore < 8) {
            octets[i] &= static_cast<std::uint8_t>(0xFF << (8 - (prefix.Length - bitsBefore)));
        }
    }
    prefix.Address = IpAddress::V6(octets);
    return prefix;
}

bool IpPrefix::Contains(const IpAddress& address) const {
    return Of(address, Length).Address == Address;
}

std::optional<IpAddress> ParseIpAddress(std::string_view text) {
    if (text.find(':') == std::string_view::npos) {
        const auto v4 = TryParseDottedAddress(text);
        if (!v4) return std::nullopt;
        return IpAddress::V4(*v4);
    }
    return ParseIpv6(text);
}

std::string AddressText(const IpAddress& address) {
    return address.IsV4() ? DottedAddress(address.V4Value()) : Ipv6Text(address);
}

std::optional<IpPrefix> ParsePrefix(std::string_view text) {
    const auto slash = text.find('/');
    const auto address = ParseIpAddress(text.substr(0, slash));
    if (!address) return std::nullopt;
    const bool v4Text = text.substr(0, slash).find(':') == std::string_view::npos;
    const unsigned whole = v4Text ? 32 : 128;
    unsigned length = whole;
    if (slash != std::string_view::npos) {
        const std::string_view bits = text.substr(slash + 1);
        const auto [end, error] = std::from_chars(bits.data(), bits.data() + bits.size(), length);
        if (error != std::errc() || end != bits.data() + bits.size() || bits.empty() ||
            length > whole) {
            return std::nullopt;
        }
    }
    return IpPrefix::Of(*address, v4Text ? length + 96 : length);
}

std::string PrefixText(const IpPrefix& prefix) {
    std::string text = AddressText(prefix.Address);
    const unsigned whole = prefix.IsV4() ? 32 : 128;
    if (prefix.FamilyLength() < whole) text += "/" + std::to_string(prefix.FamilyLength());
    return text;
}

}  // namespace rad::platform
