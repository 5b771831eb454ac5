#include "settings/settings.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

#include "logging/process_log.h"
#include "platform/files.h"
#include "platform/ip_address.h"
#include "platform/process.h"
#include "settings/settings_keys.h"

namespace rad {
namespace {

// The default of a key the table lists; a key it lacks is a slip of this file, found by the tests.
std::string_view DefaultOf(std::span<const SettingsKey> keys, std::string_view key) {
    const SettingsKey* found = FindSettingsKey(keys, key);
    if (found == nullptr) throw std::logic_error("no settings key " + std::string(key));
    return found->Default;
}

std::int32_t IntegerOf(const ParameterList* lines, std::span<const SettingsKey> keys,
                       std::string_view key) {
    const std::int32_t def = ParseSettingsInteger(DefaultOf(keys, key)).value_or(0);
    if (lines == nullptr) return def;
    const auto text = LookupValue(*lines, key);
    if (!text) return def;
    return ParseSettingsInteger(*text).value_or(def);
}

std::string TextOf(const ParameterList* lines, std::span<const SettingsKey> keys,
                   std::string_view key) {
    const std::string def(DefaultOf(keys, key));
    if (lines == nullptr) return def;
    return LookupValue(*lines, key).value_or(def);
}

// A database section's Partitions: 0 for "auto", a missing key or no number.
std::int32_t PartitionsOf(const ParameterList* lines) {
    const auto text = lines != nullptr ? LookupValue(*lines, "Partitions") : std::nullopt;
    const auto number = text ? ParseSettingsInteger(*text) : std::nullopt;
    return number ? std::clamp(*number, 1, MaxPartitions) : 0;
}

// The databases by upper-case name, so that each NAS section finds its own without a walk.
using DatabaseIndex = std::unordered_map<std::string, std::int32_t>;

std::int32_t ConnectionIndexFor(Settings& settings, DatabaseIndex& known,
                                const SectionIndex& sections, const std::string& name) {
    const auto [entry, added] =
        known.emplace(UpperAscii(name), static_cast<std::int32_t>(settings.Databases.size()));
    if (added) {
        const ParameterList* lines = sections.LinesOf(name);
        settings.Databases.push_back(
            {name, lines != nullptr ? *lines : ParameterList(), PartitionsOf(lines)});
    }
    return entry->second;
}

}  // namespace

std::int32_t PartitionsToRun(const DatabaseSection& section, unsigned cores) {
    if (section.Partitions > 0) return section.Partitions;
    constexpr std::int32_t Embedded = 2;
    constexpr std::int32_t MostOverNetwork = 8;
    if (LookupValue(section.Parameters, "SERVER").value_or("").empty()) return Embedded;
    return std::clamp(static_cast<std::int32_t>(cores / 2), Embedded, MostOverNetwork);
}

const SettingsKey* FindSettingsKey(std::span<const SettingsKey> keys, std::string_view name) {
    const auto found = std::find_if(keys.begin(), keys.end(),
                                    [&](const SettingsKey& k) { return SameText(k.Name, name); });
    return found == keys.end() ? nullptr : &*found;
}

std::string LocateSettingsFile(std::string_view firstArgument) {
    const char sep = platform::PathSeparator();
    std::string dir = platform::DirectoryOf(platform::ExecutablePath());
    if (IsPathArgument(firstArgument)) {
        const auto colon = firstArgument.find(':');
        if (colon != std::string_view::npos) {
            dir = std::string(TrimText(firstArgument.substr(colon + 1)));
        }
    }
    if (dir.empty() || dir.back() != sep) dir += sep;
    return dir + "Radius.ini";
}

std::optional<IpPrefix> NasIpSource(std::string_view nasIp) {
    const auto address = platform::ParseIpAddress(nasIp);
    if (!address) return std::nullopt;
    const bool v4Text = nasIp.find(':') == std::string_view::npos;
    if (v4Text && platform::AddressText(*address) != nasIp) return std::nullopt;
    return IpPrefix::Of(*address, 128);
}

std::vector<std::string> ListenAddresses(std::string_view localIp) {
    std::vector<std::string> addresses;
    for (const std::string_view entry : ListEntries(localIp)) addresses.emplace_back(entry);
    if (addresses.empty()) addresses.emplace_back(TrimText(localIp));
    return addresses;
}

std::string NasIpv6Text(std::string_view nasIp) {
    if (nasIp.find(':') == std::string_view::npos) return {};
    const auto address = platform::ParseIpAddress(nasIp);
    return address ? platform::AddressText(*address) : std::string();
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
    if (!platform::FileExists(fileName)) return Settings();
    return ParseSettings(platform::ReadWholeFile(fileName).value_or(""));
}

Settings ParseSettings(std::string_view text) {
    Settings settings;
    const auto sections = ParseSettingsText(text);
    const SectionIndex index(sections);
    DatabaseIndex databases;

    const ParameterList* log = index.LinesOf("LOG");
    settings.LogLevels = 0;
    if (IntegerOf(log, LogKeys, "Errors") != 0) settings.LogLevels |= 1u << LevelError;
    if (IntegerOf(log, LogKeys, "TraceMessages") != 0) settings.LogLevels |= 1u << LevelTrace;
    if (IntegerOf(log, LogKeys, "QueueLog") != 0) settings.LogLevels |= 1u << LevelQueue;
    settings.LogKeepDays = std::max(0, IntegerOf(log, LogKeys, "KeepDays"));

    const ParameterList* server = index.LinesOf("SERVER");
    settings.LocalIP = TextOf(server, ServerKeys, "LocalIP");
    settings.AccessPort = static_cast<std::uint16_t>(IntegerOf(server, ServerKeys, "AccessPort"));
    settings.AccountingPort =
        static_cast<std::uint16_t>(IntegerOf(server, ServerKeys, "AccountingPort"));
    settings.OpID = IntegerOf(server, ServerKeys, "OpID");
    settings.ClientID = IntegerOf(server, ServerKeys, "ClientID");
    settings.GroupCommit = std::max(1, IntegerOf(server, ServerKeys, "GroupCommit"));
    settings.ReplyCacheSeconds = std::max(0, IntegerOf(server, ServerKeys, "ReplyCacheSeconds"));
    settings.ReplyCacheEntries = std::max(1, IntegerOf(server, ServerKeys, "ReplyCacheEntries"));
    settings.DatabaseTimeout = std::max(0, IntegerOf(server, ServerKeys, "DatabaseTimeout"));
    settings.QueueLimit = std::max(1, IntegerOf(server, ServerKeys, "QueueLimit"));
    const std::int32_t megabytes = IntegerOf(server, ServerKeys, "QueueLimitMegabytes");
    settings.QueueLimitBytes = std::int64_t{std::max(1, megabytes)} * 1024 * 1024;
    settings.AccessWaitLimit = std::max(0, IntegerOf(server, ServerKeys, "AccessWaitLimit"));
    settings.TlsPort = static_cast<std::uint16_t>(IntegerOf(server, ServerKeys, "TlsPort"));
    settings.TlsLocalIP = TextOf(server, ServerKeys, "TlsLocalIP");
    settings.TlsCertificate = TextOf(server, ServerKeys, "TlsCertificate");
    settings.TlsPrivateKey = TextOf(server, ServerKeys, "TlsPrivateKey");
    settings.TlsCAFile = TextOf(server, ServerKeys, "TlsCAFile");
    settings.TlsCRLFile = TextOf(server, ServerKeys, "TlsCRLFile");

    for (const auto& section : sections) {
        if (!section.Name.starts_with("NAS_")) continue;
        const ParameterList* keys = &section.Lines;
        const NasTransport transport =
            SameText(TrimText(TextOf(keys, NasKeys, "Transport")), "tls") ? NasTransport::Tls : NasTransport::Udp;
        std::string secret = TextOf(keys, NasKeys, "SharedSecret");
        if (secret.empty() && transport == NasTransport::Tls) secret = TlsDefaultSecret;
        if (secret.empty()) {
            settings.RefusedNas.push_back(section.Name);
            continue;
        }
        NasEntry nas;
        nas.Section = section.Name;
        nas.DBConnectionIndex = ConnectionIndexFor(settings, databases, index,
                                                   TextOf(keys, NasKeys, "DBConnectionSec"));
        nas.NasIdentifier = TextOf(keys, NasKeys, "NAS_Identifier");
        nas.NasIP = TextOf(keys, NasKeys, "NAS_IP");
        nas.NasIpv6 = NasIpv6Text(nas.NasIP);
        nas.SharedSecret = secret;
        nas.Transport = transport;
        nas.CertificateName = TextOf(keys, NasKeys, "CertificateName");
        nas.ReconnectAttemptCount = IntegerOf(keys, NasKeys, "ReconnectAttemptCount");
        nas.AccountingConfIdAttribute =
            ConfIdAttributeName(TextOf(keys, NasKeys, "ConfAccounting"));
        nas.AccessConfIdAttribute = ConfIdAttributeName(TextOf(keys, NasKeys, "ConfAccess"));
        if (const auto own = NasIpSource(nas.NasIP)) nas.Sources.push_back(*own);
        for (const IpPrefix& prefix : ParsePrefixList(TextOf(keys, NasKeys, "Source"))) {
            if (std::find(nas.Sources.begin(), nas.Sources.end(), prefix) == nas.Sources.end()) {
                nas.Sources.push_back(prefix);
            }
        }
        nas.RequireMessageAuthenticator =
            ParseMessageAuthenticatorRule(TextOf(keys, NasKeys, "RequireMessageAuthenticator"));
        nas.SendMessageAuthenticator = IntegerOf(keys, NasKeys, "SendMessageAuthenticator") != 0;
        settings.Nas.push_back(std::move(nas));
    }

    if (const ParameterList* replies = index.LinesOf("REPLY-MESSAGES"))
        settings.ReplyMessages = *replies;
    return settings;
}

const NasEntry* Settings::FindNas(std::string_view ip, std::string_view identifier,
                                  std::string_view ipv6) const {
    for (const auto& nas : Nas) {
        if (NasMatches(nas, ip, identifier, ipv6)) return &nas;
    }
    return nullptr;
}

std::string Settings::ReplyMessageFor(std::string_view status) const {
    std::string message = LookupValue(ReplyMessages, status).value_or("");
    if (message.empty()) message = LookupValue(ReplyMessages, "Default").value_or("");
    return message;
}

}  // namespace rad
