#include "settings/settings.h"

#include "logging/process_log.h"
#include "platform/files.h"
#include "platform/process.h"

namespace rad {

std::string SettingsFileName;
std::string LocalIP;
std::uint16_t AccessPort = 0;
std::uint16_t AccountingPort = 0;
std::int32_t OpID = 0;
std::int32_t ClientID = 0;
std::vector<NasEntry> NasTable;
std::vector<DBConnectionEntry> DBConnectionTable;
ParameterList ReplyMessages;

namespace {

std::int32_t IntegerOf(const ParameterList* lines, std::string_view key, std::int32_t def) {
    if (lines == nullptr) return def;
    const auto text = LookupValue(*lines, key);
    if (!text) return def;
    return ParseSettingsInteger(*text).value_or(def);
}

std::string TextOf(const ParameterList* lines, std::string_view key, std::string def) {
    if (lines == nullptr) return def;
    return LookupValue(*lines, key).value_or(std::move(def));
}

std::int32_t ConnectionIndexFor(const std::vector<SettingsSection>& sections,
                                const std::string& name) {
    for (std::size_t i = 0; i < DBConnectionTable.size(); ++i) {
        if (SameText(DBConnectionTable[i].Name, name)) return static_cast<std::int32_t>(i);
    }
    const SettingsSection* section = FindSection(sections, name);
    DBConnectionTable.push_back({name, section != nullptr ? section->Lines : ParameterList()});
    return static_cast<std::int32_t>(DBConnectionTable.size() - 1);
}

}  // namespace

void LocateSettingsFile(std::string_view firstArgument) {
    const char sep = platform::PathSeparator();
    std::string dir = platform::DirectoryOf(platform::ExecutablePath());
    std::string upper(firstArgument);
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (upper.starts_with("-PATH")) {
        const auto colon = firstArgument.find(':');
        if (colon != std::string_view::npos) {
            dir = std::string(TrimText(firstArgument.substr(colon + 1)));
        }
    }
    if (dir.empty() || dir.back() != sep) dir += sep;
    SettingsFileName = dir + "Radius.ini";
}

std::string ConfIdAttributeName(const std::string& keyValue) {
    if (keyValue == "1") return "h323-incoming-conf-id";
    if (keyValue == "0") return "h323-conf-id";
    return keyValue;
}

void FreeSettings() {
    LogLevels = ErrorsOnly;
    LocalIP.clear();
    AccessPort = 0;
    AccountingPort = 0;
    OpID = 0;
    ClientID = 0;
    NasTable.clear();
    DBConnectionTable.clear();
    ReplyMessages.clear();
}

void LoadSettings() {
    if (!platform::FileExists(SettingsFileName)) return;
    const auto sections = ParseSettingsText(platform::ReadWholeFile(SettingsFileName).value_or(""));

    const SettingsSection* logSection = FindSection(sections, "LOG");
    const ParameterList* log = logSection != nullptr ? &logSection->Lines : nullptr;
    LogLevels = 0;
    if (IntegerOf(log, "Errors", 0) != 0) LogLevels |= 1u << LevelError;
    if (IntegerOf(log, "TraceMessages", 0) != 0) LogLevels |= 1u << LevelTrace;
    if (IntegerOf(log, "QueueLog", 0) != 0) LogLevels |= 1u << LevelQueue;

    const SettingsSection* serverSection = FindSection(sections, "SERVER");
    const ParameterList* server = serverSection != nullptr ? &serverSection->Lines : nullptr;
    LocalIP = TextOf(server, "LocalIP", "0.0.0.0");
    AccessPort = static_cast<std::uint16_t>(IntegerOf(server, "AccessPort", 1812));
    AccountingPort = static_cast<std::uint16_t>(IntegerOf(server, "AccountingPort", 1813));
    OpID = IntegerOf(server, "OpID", 0);
    ClientID = IntegerOf(server, "ClientID", 0);

    for (const auto& section : sections) {
        if (!section.Name.starts_with("NAS_")) continue;
        const ParameterList* keys = &section.Lines;
        NasEntry nas;
        nas.DBConnectionIndex = ConnectionIndexFor(sections, TextOf(keys, "DBConnectionSec", ""));
        nas.NasIdentifier = TextOf(keys, "NAS_Identifier", "");
        nas.NasIP = TextOf(keys, "NAS_IP", "");
        nas.SharedSecret = TextOf(keys, "SharedSecret", "");
        nas.ReconnectAttemptCount = IntegerOf(keys, "ReconnectAttemptCount", 0);
        nas.AccountingConfIdAttribute = ConfIdAttributeName(TextOf(keys, "ConfAccounting", "0"));
        nas.AccessConfIdAttribute = ConfIdAttributeName(TextOf(keys, "ConfAccess", "0"));
        NasTable.push_back(std::move(nas));
    }

    if (const SettingsSection* replies = FindSection(sections, "REPLY-MESSAGES")) {
        ReplyMessages = replies->Lines;
    }
}

const NasEntry* FindNas(std::string_view ip, std::string_view identifier) {
    if (ip.empty() && identifier.empty()) return nullptr;
    for (const auto& nas : NasTable) {
        const bool ipMatches = ip.empty() || nas.NasIP == ip;
        const bool idMatches = identifier.empty() || nas.NasIdentifier == identifier;
        if (ipMatches && idMatches) return &nas;
    }
    return nullptr;
}

std::string ReplyMessageFor(std::string_view status) {
    std::string message = LookupValue(ReplyMessages, status).value_or("");
    if (message.empty()) message = LookupValue(ReplyMessages, "Default").value_or("");
    return message;
}

}  // namespace rad
