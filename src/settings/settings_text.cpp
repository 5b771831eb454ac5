/*
 * Turns the settings text into sections of key=value lines in file order and answers questions
 * about them. ParseSettingsText keeps repeated sections and keys as they stand; that the first one
 * counts is settled later, by SectionIndex for sections and LookupValue for keys. Values stay text
 * until a caller passes them to ListEntries or ParseSettingsInteger.
 */
#include "settings/settings_text.h"

#include <charconv>
#include <limits>

namespace rad {

std::vector<SettingsSection> ParseSettingsText(std::string_view text) {
    // Notepad starts a file saved as UTF-8 with a byte-order mark; read as part of the first
    // line, it would hide the first section's name.
    if (text.starts_with(Utf8ByteOrderMark)) text.remove_prefix(Utf8ByteOrderMark.size());
    text = text.substr(0, text.find('\0'));
    std::vector<SettingsSection> sections;
    while (!text.empty()) {
        const auto eol = text.find_first_of("\r\n");
        const std::string_view line = TrimText(text.substr(0, eol));
        if (eol == std::string_view::npos) {
            text = {};
        } else {
            const bool crlf = text[eol] == '\r' && eol + 1 < text.size() && text[eol + 1] == '\n';
            text.remove_prefix(eol + (crlf ? 2 : 1));
        }
        if (line.empty() || line.front() == ';') continue;
        // A "[" without its closing "]" opens no section: "[NAS_1" falls through and becomes a
        // bare line of the section before it.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            sections.push_back({std::string(TrimText(line.substr(1, line.size() - 2))), {}});
            continue;
        }
        if (sections.empty()) continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            sections.back().Lines.push_back({std::string(line), {}, true});
        } else {
            // Only the first "=" splits, so a secret may hold more of them: "SharedSecret=a=b"
            // gives the value "a=b". A ";" inside the line stays part of it.
            sections.back().Lines.push_back({std::string(TrimText(line.substr(0, eq))),
                                             std::string(TrimText(line.substr(eq + 1))), false});
        }
    }
    return sections;
}

SectionIndex::SectionIndex(const std::vector<SettingsSection>& sections) {
    first_.reserve(sections.size());
    // emplace leaves an existing name alone, which is what makes the first section win. The
    // pointers lead into the caller's vector, so it must not grow while the index is in use.
    for (const auto& s : sections) first_.emplace(UpperAscii(s.Name), &s);
}

const SettingsSection* SectionIndex::Find(std::string_view name) const {
    const auto found = first_.find(UpperAscii(name));
    return found == first_.end() ? nullptr : found->second;
}

std::optional<std::string> LookupValue(const ParameterList& lines, std::string_view key) {
    for (const auto& line : lines) {
        // A bare "Key" does not hide a later "Key=5", while "Key=" is found and gives an empty
        // string, not none.
        if (!line.Bare && SameText(line.Key, key)) return line.Value;
    }
    return std::nullopt;
}

// The entries are views into the given text, which must outlive them.
std::vector<std::string_view> ListEntries(std::string_view text) {
    std::vector<std::string_view> entries;
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string_view entry = TrimText(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (!entry.empty()) entries.push_back(entry);
    }
    return entries;
}

std::optional<std::int32_t> ParseSettingsInteger(std::string_view text) {
    int base = 10;
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.starts_with('$')) {
        base = 16;
        text.remove_prefix(1);
    } else if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars takes neither spaces nor a sign for an unsigned value, so "--5" fails, and "12x"
    // stops short of the end.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (base == 16) {
        // Hexadecimal spells the 32 bits themselves, so $FFFFFFFF is -1.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        auto bits = static_cast<std::uint32_t>(value);
        // Unsigned negation wraps without overflow: "-$1" gives 0xFFFFFFFF, which is -1.
        if (negative) bits = 0u - bits;
        return static_cast<std::int32_t>(bits);
    }
    const std::int64_t signedValue =
        negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    // The bound on the unsigned value catches what the cast would wrap: 18446744073709551615 turns
    // into -1 and would pass the signed range.
    if (value > (1ull << 32) || signedValue < std::numeric_limits<std::int32_t>::min() ||
        signedValue > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(signedValue);
}

}  // namespace rad
