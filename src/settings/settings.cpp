#include "settings/settings.h"

#include <algorithm>

#include "common/ipv4.h"
#include "logging/process_log.h"
#include "platform/files.h"
#include "platform/process.h"

namespace rad {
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

const ParameterList* LinesOf(const std::vector<SettingsSection>& sections, std::string_view name) {
    const SettingsSection* section = FindSection(sections, name);
    return section != nullptr ? &section->Lines : nullptr;
}

std::int32_t ConnectionIndexFor(Settings& settings, const std::vector<SettingsSection>& sections,
                                const std::string& name) {
    for (std::size_t i = 0; i < settings.Databases.size(); ++i) {
        if (SameText(settings.Databases[i].Name, name)) return static_cast<std::int32_t>(i);
    }
    const ParameterList* lines = LinesOf(sections, name);
    settings.Databases.push_back({name, lines != nullptr ? *lines : ParameterList()});
    return static_cast<std::int32_t>(settings.Databases.size() - 1);
}

}  // namespace

std::string LocateSettingsFile(std::string_view firstArgument) {
    const char sep = platform::PathSeparator();
    std::string dir = platform::DirectoryOf(platform::ExecutablePath());
    if (StartsWithText(firstArgument, "-PATH")) {
        const auto colon = firstArgument.find(':');
        if (colon != std::string_view::npos) {
            dir = std::string(TrimText(firstArgument.substr(colon + 1)));
        }
    }
    if (dir.empty() || dir.back() != sep) dir += sep;
    return dir + "Radius.ini";
}

std::optional<SourcePrefix> NasIpSource(std::string_view nasIp) {
    const auto address = TryParseDottedAddress(nasIp);
    if (!address || DottedAddress(*address) != nasIp) return std::nullopt;
    return SourcePrefix{*address, 32};
}

MessageAuthenticatorRule ParseMessageAuthenticatorRule(std::string_view value) {
    if (const auto number = ParseSettingsInteger(value)) {
        return *number == 0 ? MessageAuthenticatorRule::Never : MessageAuthenticatorRule::Always;
    }
    return MessageAuthenticatorRule::Auto;
}

std::string ConfIdAttributeName(const std::string& keyValue) {
    if (keyValue == "1") return "h323-incoming-conf-id";
    if (keyValue == "0") return "h323-conf-id";
    return keyValue;
}

Settings LoadSettings(const std::string& fileName) {
    Settings settings;
    if (!platform::FileExists(fileName)) return settings;
    const auto sections = ParseSettingsText(platform::ReadWholeFile(fileName).value_or(""));

    const ParameterList* log = LinesOf(sections, "LOG");
    settings.LogLevels = 0;
    if (IntegerOf(log, "Errors", 0) != 0) settings.LogLevels |= 1u << LevelError;
    if (IntegerOf(log, "TraceMessages", 0) != 0) settings.LogLevels |= 1u << LevelTrace;
    if (IntegerOf(log, "QueueLog", 0) != 0) settings.LogLevels |= 1u << LevelQueue;
    settings.LogKeepDays = std::max(0, IntegerOf(log, "KeepDays", 0));

    const ParameterList* server = LinesOf(sections, "SERVER");
    settings.LocalIP = TextOf(server, "LocalIP", "0.0.0.0");
    settings.AccessPort = static_cast<std::uint16_t>(IntegerOf(server, "AccessPort", 1812));
    settings.AccountingPort = static_cast<std::uint16_t>(IntegerOf(server, "AccountingPort", 1813));
    settings.OpID = IntegerOf(server, "OpID", 0);
    settings.ClientID = IntegerOf(server, "ClientID", 0);
    settings.GroupCommit = std::max(1, IntegerOf(server, "GroupCommit", DefaultGroupCommit));
    settings.ReplyCacheSeconds = std::max(0, IntegerOf(server, "ReplyCacheSeconds", 30));
    settings.ReplyCacheEntries = std::max(1, IntegerOf(server, "ReplyCacheEntries", 65536));
    settings.DatabaseTimeout = std::max(0, IntegerOf(server, "DatabaseTimeout", settings.DatabaseTimeout));
    settings.QueueLimit = std::max(1, IntegerOf(server, "QueueLimit", settings.QueueLimit));
    const std::int32_t megabytes = IntegerOf(server, "QueueLimitMegabytes", 16);
    settings.QueueLimitBytes = std::int64_t{std::max(1, megabytes)} * 1024 * 1024;
    settings.AccessWaitLimit = std::max(0, IntegerOf(server, "AccessWaitLimit", settings.AccessWaitLimit));

    for (const auto& section : sections) {
        if (!section.Name.starts_with("NAS_")) continue;
        const ParameterList* keys = &section.Lines;
        if (TextOf(keys, "SharedSecret", "").empty()) {
            settings.RefusedNas.push_back(section.Name);
            continue;
        }
        NasEntry nas;
        nas.Section = section.Name;
        nas.DBConnectionIndex = ConnectionIndexFor(settings, sections, TextOf(keys, "DBConnectionSec", ""));
        nas.NasIdentifier = TextOf(keys, "NAS_Identifier", "");
        nas.NasIP = TextOf(keys, "NAS_IP", "");
        nas.SharedSecret = TextOf(keys, "SharedSecret", "");
        nas.ReconnectAttemptCount = IntegerOf(keys, "ReconnectAttemptCount", 0);
        nas.AccountingConfIdAttribute = ConfIdAttributeName(TextOf(keys, "ConfAccounting", "0"));
        nas.AccessConfIdAttribute = ConfIdAttributeName(TextOf(keys, "ConfAccess", "0"));
        if (const auto own = NasIpSource(nas.NasIP)) nas.Sources.push_back(*own);
        for (const SourcePrefix& prefix : ParseSourceList(TextOf(keys, "Source", ""))) {
            if (std::find(nas.Sources.begin(), nas.Sources.end(), prefix) == nas.Sources.end()) {
                nas.Sources.push_back(prefix);
            }
        }
        nas.RequireMessageAuthenticator = ParseMessageAuthenticatorRule(TextOf(keys, "RequireMessageAuthenticator", ""));
        nas.SendMessageAuthenticator = IntegerOf(keys, "SendMessageAuthenticator", 1) != 0;
        settings.Nas.push_back(std::move(nas));
    }

    if (const ParameterList* replies = LinesOf(sections, "REPLY-MESSAGES")) settings.ReplyMessages = *replies;
    return settings;
}

const NasEntry* Settings::FindNas(std::string_view ip, std::string_view identifier) const {
    for (const auto& nas : Nas) {
        if (NasMatches(nas, ip, identifier)) return &nas;
    }
    return nullptr;
}

std::string Settings::ReplyMessageFor(std::string_view status) const {
    std::string message = LookupValue(ReplyMessages, status).value_or("");
    if (message.empty()) message = LookupValue(ReplyMessages, "Default").value_or("");
    return message;
}

}  // namespace rad
