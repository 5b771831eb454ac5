// IPv4 addresses as the settings write them and the logs show them: dotted text, and a
// host-order number.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rad {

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

inline std::string DottedAddress(std::uint32_t a) {
    return std::to_string(a >> 24) + '.' + std::to_string((a >> 16) & 0xFF) + '.' + std::to_string((a >> 8) & 0xFF) +
           '.' + std::to_string(a & 0xFF);
}

}  // namespace rad
