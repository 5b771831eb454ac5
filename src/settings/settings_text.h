// The settings file's text form: sections of key=value lines, and its number syntax.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/ascii.h"

namespace rad {

struct SettingsLine {
    std::string Key;    // trimmed text before the first "="; the whole line for a bare line
    std::string Value;  // trimmed text after the first "="
    bool Bare = false;  // a line without "="
};

using ParameterList = std::vector<SettingsLine>;

struct SettingsSection {
    std::string Name;
    ParameterList Lines;
};

inline constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";

// Lines end at CR, LF or CR LF, a zero byte ends the text; a UTF-8 byte-order mark at the start
// is skipped; lines before the first section, empty lines and ";" comments are dropped.
std::vector<SettingsSection> ParseSettingsText(std::string_view text);

// The first section of each name (any case): a file of a hundred thousand NAS sections is looked
// up by name once per NAS, so no lookup may walk the file.
class SectionIndex {
public:
    // The sections must outlive the index.
    explicit SectionIndex(const std::vector<SettingsSection>& sections);
    // The first section of that name, or none.
    const SettingsSection* Find(std::string_view name) const;
    const ParameterList* LinesOf(std::string_view name) const {
        const SettingsSection* section = Find(name);
        return section != nullptr ? &section->Lines : nullptr;
    }

private:
    std::unordered_map<std::string, const SettingsSection*> first_;  // by upper-case name
};
// The value of the first line with that key (any case), or none.
std::optional<std::string> LookupValue(const ParameterList& lines, std::string_view key);

// The entries of a comma-separated value, each trimmed; empty ones left out.
std::vector<std::string_view> ListEntries(std::string_view text);

// Decimal, or hexadecimal behind "$", "0x" or "0X", within 32 bits; none for anything else.
std::optional<std::int32_t> ParseSettingsInteger(std::string_view text);

}  // namespace rad
