#include "radius/subscriber_key.h"

#include <array>
#include <optional>
#include <utility>

#include "radius/dictionary.h"
#include "radius/packet.h"

namespace rad {
namespace {

// Firebird pads the shorter of two texts with blanks before it compares them.
std::span<const std::uint8_t> WithoutTrailingBlanks(std::span<const std::uint8_t> value) {
    while (!value.empty() && value.back() == ' ') value = value.first(value.size() - 1);
    return value;
}

// Each byte as the key's hash takes it: a capital letter of Latin or of Windows-1251's Cyrillic
// as its small one.
constexpr std::array<std::uint8_t, 256> FoldedBytes = [] {
    std::array<std::uint8_t, 256> folded{};
    for (unsigned b = 0; b < 256; ++b) folded[b] = static_cast<std::uint8_t>(b);
    for (unsigned b = 'A'; b <= 'Z'; ++b) folded[b] = static_cast<std::uint8_t>(b + 32);
    for (unsigned b = 0xC0; b <= 0xDF; ++b) folded[b] = static_cast<std::uint8_t>(b + 32);  // А..Я
    // Ё, Ђ Ѓ, Љ Њ Ќ Ћ Џ, Ў, Ј, Ґ, Є, Ї, І, Ѕ: their small letters elsewhere in the code page.
    constexpr std::pair<std::uint8_t, std::uint8_t> Others[] = {
        {0xA8, 0xB8}, {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D}, {0x8E, 0x9E},
        {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3},
        {0xBD, 0xBE}};
    for (const auto& [capital, small] : Others) folded[capital] = small;
    return folded;
}();

}  // namespace

std::span<const std::uint8_t> SubscriberKey(std::span<const std::uint8_t> datagram) {
    if (datagram.size() < HeaderBytes) return {};
    const bool accounting = datagram[0] == CodeAccountingRequest;
    std::optional<std::span<const std::uint8_t>> classValue;
    std::optional<std::span<const std::uint8_t>> sessionId;
    AttributeCursor cursor(datagram.subspan(HeaderBytes));
    while (const auto attribute = cursor.Next()) {
        const std::span<const std::uint8_t> value = WithoutTrailingBlanks(attribute->subspan(2));
        if (value.empty()) continue;  // names no one
        switch ((*attribute)[0]) {
            case AttrUserName:
                return value;
            case AttrClass:
                if (!classValue) classValue = value;
                break;
            case AttrAcctSessionId:
                if (!sessionId) sessionId = value;
                break;
            default:
                break;
        }
    }
    if (!accounting) return {};
    if (classValue) return *classValue;
    return sessionId.value_or(std::span<const std::uint8_t>());
}

std::size_t SubscriberPartition(std::span<const std::uint8_t> datagram, std::size_t partitions) {
    if (partitions <= 1) return 0;
    const std::span<const std::uint8_t> key = SubscriberKey(datagram);
    if (key.empty()) return 0;
    // FNV-1a: spreads short, similar names evenly, and costs a multiply a byte.
    std::uint64_t hash = 14695981039346656037ull;
    for (std::uint8_t byte : key) hash = (hash ^ FoldedBytes[byte]) * 1099511628211ull;
    return static_cast<std::size_t>(hash % partitions);
}

}  // namespace rad
