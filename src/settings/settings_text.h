// The settings file's text form: sections of key=value lines, and its number syntax.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// Lines end at CR, LF or CR LF, a zero byte ends the text; lines before the first section,
// empty lines and ";" comments are dropped.
std::vector<SettingsSection> ParseSettingsText(std::string_view text);

// The first section of that name (any case), or none.
const SettingsSection* FindSection(const std::vector<SettingsSection>& sections,
                                   std::string_view name);
// The value of the first line with that key (any case), or none.
std::optional<std::string> LookupValue(const ParameterList& lines, std::string_view key);

// Decimal, or hexadecimal behind "$", "0x" or "0X", within 32 bits; none for anything else.
std::optional<std::int32_t> ParseSettingsInteger(std::string_view text);

}  // namespace rad
