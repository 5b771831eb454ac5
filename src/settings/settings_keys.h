// Every key the server reads from Radius.ini, by section, with what it holds and its default as
// the file would write it: LoadSettings takes its defaults from here and the settings check knows
// exactly these keys, so a key is added in one place.
#pragma once

#include <span>
#include <string_view>

namespace rad {

enum class KeyKind {
    Text,
    Number,
    NumberOrAuto,  // a number, or the word "auto"
};

struct SettingsKey {
    std::string_view Name;
    KeyKind Kind;
    std::string_view Default;
};

inline constexpr SettingsKey LogKeys[] = {
    {"Errors", KeyKind::Number, "0"},
    {"TraceMessages", KeyKind::Number, "0"},
    {"QueueLog", KeyKind::Number, "0"},
    {"KeepDays", KeyKind::Number, "0"},
};

inline constexpr SettingsKey ServerKeys[] = {
    {"LocalIP", KeyKind::Text, "0.0.0.0"},
    {"AccessPort", KeyKind::Number, "1812"},
    {"AccountingPort", KeyKind::Number, "1813"},
    {"OpID", KeyKind::Number, "0"},
    {"ClientID", KeyKind::Number, "0"},
    {"GroupCommit", KeyKind::Number, "32"},
    {"ReplyCacheSeconds", KeyKind::Number, "30"},
    {"ReplyCacheEntries", KeyKind::Number, "1048576"},
    {"DatabaseTimeout", KeyKind::Number, "3"},
    {"QueueLimit", KeyKind::Number, "20000"},
    {"QueueLimitMegabytes", KeyKind::Number, "16"},
    {"AccessWaitLimit", KeyKind::Number, "30"},
};

// Every [NAS_...] section.
inline constexpr SettingsKey NasKeys[] = {
    {"NAS_IP", KeyKind::Text, ""},
    {"NAS_Identifier", KeyKind::Text, ""},
    {"SharedSecret", KeyKind::Text, ""},
    {"DBConnectionSec", KeyKind::Text, ""},
    {"ReconnectAttemptCount", KeyKind::Number, "0"},
    {"ConfAccess", KeyKind::Text, "0"},
    {"ConfAccounting", KeyKind::Text, "0"},
    {"RequireMessageAuthenticator", KeyKind::NumberOrAuto, "auto"},
    {"SendMessageAuthenticator", KeyKind::Number, "1"},
    {"Source", KeyKind::Text, ""},
};

// Every section a NAS names as its database.
inline constexpr SettingsKey DatabaseKeys[] = {
    {"SERVER", KeyKind::Text, ""},     {"PATH", KeyKind::Text, ""}, {"USER_NAME", KeyKind::Text, ""},
    {"PASSWORD", KeyKind::Text, ""},   {"ROLE", KeyKind::Text, ""}, {"CHARSET", KeyKind::Text, ""},
    {"Partitions", KeyKind::NumberOrAuto, "auto"},
};

// The key of that name in the table (its case aside); none when the table has no such key.
const SettingsKey* FindSettingsKey(std::span<const SettingsKey> keys, std::string_view name);

}  // namespace rad
