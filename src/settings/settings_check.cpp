#include "settings/settings_check.h"
#include "settings/tls_settings_check.h"

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <unordered_set>

#include "platform/ip_address.h"
#include "settings/address_rules.h"
#include "settings/settings_keys.h"

namespace rad {
namespace {

// Keys the server once read and reads no more, with why.
struct ObsoleteKey {
    const char* Name;
    const char* Why;
};
constexpr ObsoleteKey ObsoleteNasKeys[] = {
    {"DropOtherSourceAddress",
     "obsolete: a datagram is always taken only from an address of its NAS (NAS_IP or "
     "Source); the key is ignored"}};

class Checker {
  public:
    explicit Checker(const SettingsProbe& probe) : probe_(probe) {}

    // What keeps the server from starting, or from serving anyone.
    void Error(std::string_view section, std::string_view key, const std::string& what) {
        Line(ErrorPrefix, section, key, what);
    }
    // What the server serves through all the same.
    void Warning(std::string_view section, std::string_view key, const std::string& what) {
        Line(WarningPrefix, section, key, what);
    }

    void Keys(const SettingsSection& section, std::span<const SettingsKey> known,
              std::span<const ObsoleteKey> obsolete = {}) {
        std::set<std::string> seen;
        for (const auto& line : section.Lines) {
            if (line.Bare) {
                Warning(section.Name, line.Key, "a line without \"=\"");
                continue;
            }
            const auto gone =
                std::find_if(obsolete.begin(), obsolete.end(),
                             [&](const ObsoleteKey& k) { return SameText(k.Name, line.Key); });
            if (gone != obsolete.end()) {
                Warning(section.Name, line.Key, gone->Why);
                continue;
            }
            const SettingsKey* match = FindSettingsKey(known, line.Key);
            if (match == nullptr) {
                Warning(section.Name, line.Key, "unknown key (a typo? it is ignored)");
                continue;
            }
            if (!seen.insert(UpperAscii(line.Key)).second) {
                Warning(section.Name, line.Key, "given twice: only the first counts");
            }
            const bool numeric = match->Kind == KeyKind::Number ||
                                 match->Kind == KeyKind::NumberOrAuto || match->Kind == KeyKind::Port;
            const bool automatic =
                match->Kind == KeyKind::NumberOrAuto && SameText(line.Value, "auto");
            if (!numeric || automatic || ParseSettingsInteger(line.Value)) continue;
            if (match->Kind == KeyKind::Port) {
                Error(section.Name, line.Key,
                      "\"" + line.Value + "\" is no number: the server would listen on port " +
                          std::string(match->Default) + " instead");
            } else {
                Warning(section.Name, line.Key,
                        "\"" + line.Value + "\" is no number: the default is taken");
            }
        }
    }

    // A port out of range is said for the first address of the list only.
    void Port(const SettingsSection& server, const char* key, const std::string& ip, bool ipUsable,
              bool first) {
        const std::int32_t fallback =
            ParseSettingsInteger(FindSettingsKey(ServerKeys, key)->Default).value_or(0);
        const auto text = LookupValue(server.Lines, key);
        if (text && !ParseSettingsInteger(*text)) return;  // no number: said as such already
        const std::int32_t port = text ? *ParseSettingsInteger(*text) : fallback;
        if (port < 1 || port > 65535) {
            if (first)
                Error(server.Name, key, std::to_string(port) + " is no UDP port (1 to 65535)");
        } else if (ipUsable && probe_.PortFree &&
                   !probe_.PortFree(ip, static_cast<std::uint16_t>(port))) {
            const std::string holder =
                probe_.PortHolder ? probe_.PortHolder(static_cast<std::uint16_t>(port)) : std::string();
            Error(server.Name, key,
                  "port " + std::to_string(port) + " on " + ip + " is taken" +
                      (holder.empty() ? std::string() : " by " + holder));
        }
    }

    // What concerns the file's bytes rather than a section: by line number.
    void FileLine(std::string_view prefix, std::size_t line, const std::string& what) {
        problems_.push_back(std::string(prefix) + "line " + std::to_string(line) + ": " + what);
    }

    std::vector<std::string> Take() { return std::move(problems_); }

  private:
    void Line(std::string_view prefix, std::string_view section, std::string_view key,
              const std::string& what) {
        std::string line = std::string(prefix) + "[" + std::string(section) + "]";
        if (!key.empty()) line += " " + std::string(key);
        problems_.push_back(line + ": " + what);
    }

    const SettingsProbe& probe_;
    std::vector<std::string> problems_;
};

// Where a NAS's datagrams may come from: its NAS_IP and its Source entries; false when none.
bool CheckSources(Checker& check, const SettingsSection& section) {
    std::vector<std::string_view> rejected;
    const std::string source = LookupValue(section.Lines, "Source").value_or("");
    const std::vector<IpPrefix> prefixes = ParsePrefixList(source, &rejected);
    const bool reachable =
        !prefixes.empty() ||
        NasIpSource(LookupValue(section.Lines, "NAS_IP").value_or("")).has_value();
    for (const std::string_view entry : rejected) {
        check.Warning(
            section.Name, "Source",
            "\"" + std::string(entry) + "\" is no IPv4 or IPv6 address or prefix: it is ignored");
    }
    for (const IpPrefix& prefix : prefixes) {
        // Judged by what it holds: however long as IPv6, it may hold all of IPv4.
        if (CoversEveryIpv4Address(prefix) && prefix.FamilyLength() >= ShortestAcceptedPrefixV6) {
            check.Error(section.Name, "Source",
                        PrefixText(prefix) +
                            " holds every IPv4 address (::ffff:0:0/96), as good as anyone: name the "
                            "addresses it sends from");
            continue;
        }
        const bool v4 = prefix.IsV4();
        const unsigned quiet = v4 ? ShortestQuietPrefix : ShortestQuietPrefixV6;
        const unsigned accepted = v4 ? ShortestAcceptedPrefix : ShortestAcceptedPrefixV6;
        const unsigned length = prefix.FamilyLength();
        if (length >= quiet) continue;
        const unsigned free = prefix.FreeBits();
        const std::string count =
            free < 64 ? std::to_string(std::uint64_t{1} << free) : "2^" + std::to_string(free);
        const std::string lets =
            PrefixText(prefix) + " lets " + count + " addresses speak for this NAS";
        if (length < accepted) {
            check.Error(section.Name, "Source",
                        lets + ", as good as anyone; a prefix shorter than /" +
                            std::to_string(accepted) +
                            " is no NAS's network: name the addresses it sends from");
        } else {
            check.Warning(section.Name, "Source",
                          lets + "; a prefix shorter than /" + std::to_string(quiet) +
                              " is rarely one NAS's: name the addresses it sends from if you can");
        }
    }
    if (!reachable) {
        check.Warning(section.Name, "Source",
                      "no NAS_IP address and no Source: no datagram can reach this NAS; add "
                      "Source=<the address it "
                      "sends from>");
    }
    return reachable;
}

// A negative time is clamped to 0, which switches the defence against copies of a request off:
// nobody asks for that with -1, and 0 is there to ask.
void CheckReplyCache(Checker& check, const SettingsSection& server) {
    const auto seconds =
        ParseSettingsInteger(LookupValue(server.Lines, "ReplyCacheSeconds").value_or(""));
    if (seconds && *seconds < 0) {
        check.Error(server.Name, "ReplyCacheSeconds",
                    std::to_string(*seconds) +
                        " is below 0: the server would take 0, and every copy of a request would "
                        "reach the database "
                        "again (the retransmission defence off); write 0 if that is meant");
    }
}

// The line a byte is on, counted as the settings text counts lines (CR, LF or CR LF each end one).
std::size_t LineOf(std::string_view text, std::size_t at) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < at; ++i) {
        line +=
            text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
    }
    return line;
}

// What an editor does not show: a byte-order mark, and a zero byte after which the server reads
// nothing (a NAS section behind it is lost without a word).
void CheckBytes(Checker& check, std::string_view text) {
    if (text.starts_with(Utf8ByteOrderMark)) {
        check.FileLine(WarningPrefix, 1,
                       "a UTF-8 byte-order mark (Notepad writes one): skipped; the server takes "
                       "every text as its "
                       "bytes, so save the file as ANSI (Windows-1251) if it holds Russian text");
    }
    const auto zero = text.find('\0');
    if (zero == std::string_view::npos) return;
    std::string rest(text.substr(zero + 1));
    std::replace(rest.begin(), rest.end(), '\0', '\n');
    const std::size_t line = LineOf(text, zero);
    if (TrimText(rest).empty()) {
        check.FileLine(WarningPrefix, line,
                       "a zero byte at the end of the file: nothing is lost, but remove it");
        return;
    }
    const std::vector<SettingsSection> lost = ParseSettingsText(rest);
    check.FileLine(ErrorPrefix, line,
                   "a zero byte: the server reads nothing after it, so " +
                       (lost.empty() ? std::string("the rest of this section is lost")
                                     : std::to_string(lost.size()) + " section(s) are lost, [" +
                                           lost.front().Name + "] the first") +
                       "; remove the byte");
}

}  // namespace

std::vector<std::string> CheckSettingsText(std::string_view text, const SettingsProbe& probe) {
    Checker check(probe);
    CheckBytes(check, text);
    const std::vector<SettingsSection> sections = ParseSettingsText(text);
    const SectionIndex index(sections);

    // The database sections are those the NAS sections name.
    std::set<std::string> databaseNames;
    for (const auto& section : sections) {
        if (!section.Name.starts_with("NAS_")) continue;
        if (const auto name = LookupValue(section.Lines, "DBConnectionSec");
            name && !name->empty()) {
            databaseNames.insert(UpperAscii(*name));
        }
    }

    std::size_t usableNas = 0;
    std::map<std::string, std::string> nasByAddress;
    std::map<std::string, std::string> nasByIdentifier;
    std::unordered_set<std::string> nasNames;
    std::vector<const SettingsSection*> ipv6Nas;  // with a database section named
    for (const auto& section : sections) {
        const std::string upper = UpperAscii(section.Name);
        const bool nas = section.Name.starts_with("NAS_");
        // Every NAS section is a NAS; of any other name the server reads the first section only.
        if (!nas && index.Find(section.Name) != &section) {
            check.Warning(section.Name, "",
                          "a second section of this name: the server reads only the first, this "
                          "one is ignored");
            continue;
        }
        if (nas && !nasNames.insert(section.Name).second) {
            check.Warning(section.Name, "",
                          "a second section of this name: a NAS of its own, but the logs cannot "
                          "tell the two apart");
        }
        if (upper == "LOG") {
            check.Keys(section, LogKeys);
        } else if (upper == "SERVER") {
            check.Keys(section, ServerKeys);
            CheckReplyCache(check, section);
        } else if (upper == "REPLY-MESSAGES") {
            for (const auto& line : section.Lines) {
                if (line.Value.size() > MaxReplyMessageBytes) {
                    check.Warning(section.Name, line.Key,
                                  std::to_string(line.Value.size()) +
                                      " bytes: a reply carries at most " +
                                      std::to_string(MaxReplyMessageBytes));
                }
            }
        } else if (nas) {
            check.Keys(section, NasKeys, ObsoleteNasKeys);
            // Over TLS the secret protects nothing: "radsec" unless it is given.
            const bool tls = SameText(TrimText(LookupValue(section.Lines, "Transport").value_or("")), "tls");
            std::string secret = LookupValue(section.Lines, "SharedSecret").value_or("");
            if (secret.empty() && tls) secret = TlsDefaultSecret;
            if (secret.empty()) {
                check.Warning(section.Name, "SharedSecret",
                              "missing or empty: the server refuses this NAS");
            } else if (secret.size() < ShortSecretCharacters && !tls) {
                check.Warning(
                    section.Name, "SharedSecret",
                    std::to_string(secret.size()) + " characters: a secret shorter than " +
                        std::to_string(ShortSecretCharacters) +
                        " can be found from one captured reply; use 22 or more random characters");
            }
            const bool reachable = CheckSources(check, section);
            usableNas += !secret.empty() && reachable;
            const std::string database = LookupValue(section.Lines, "DBConnectionSec").value_or("");
            if (database.empty()) {
                check.Warning(section.Name, "DBConnectionSec",
                              "missing: this NAS's requests have no database");
            } else if (index.Find(database) == nullptr) {
                check.Warning(section.Name, "DBConnectionSec",
                              "names [" + database + "], which is not in the file");
            } else if (Ipv6NasAddressCharacters(section) > 0) {
                ipv6Nas.push_back(&section);
            }
            const std::string ip = LookupValue(section.Lines, "NAS_IP").value_or("");
            const std::string identifier =
                LookupValue(section.Lines, "NAS_Identifier").value_or("");
            if (ip.empty() && identifier.empty()) {
                check.Warning(section.Name, "NAS_IP",
                              "neither NAS_IP nor NAS_Identifier: no request can find this NAS");
            }
            if (!ip.empty() && !nasByAddress.emplace(ip, section.Name).second) {
                check.Warning(
                    section.Name, "NAS_IP",
                    ip + " is also [" + nasByAddress[ip] + "]'s: only the first is found");
            }
            if (!identifier.empty() && !nasByIdentifier.emplace(identifier, section.Name).second) {
                check.Warning(section.Name, "NAS_Identifier",
                              identifier + " is also [" + nasByIdentifier[identifier] + "]'s");
            }
        } else if (databaseNames.contains(upper)) {
            check.Keys(section, DatabaseKeys);
            const auto partitions =
                ParseSettingsInteger(LookupValue(section.Lines, "Partitions").value_or("1"));
            if (partitions && (*partitions < 1 || *partitions > MaxPartitions)) {
                check.Warning(section.Name, "Partitions",
                              std::to_string(*partitions) + " is out of 1 to " +
                                  std::to_string(MaxPartitions) + ": " +
                                  std::to_string(std::clamp(*partitions, 1, MaxPartitions)) +
                                  " is taken");
            }
            if (LookupValue(section.Lines, "PATH").value_or("").empty()) {
                check.Warning(section.Name, "PATH", "missing: no database to open");
            } else if (probe.DatabaseProblem) {
                const std::string why = probe.DatabaseProblem({section.Name, section.Lines});
                if (!why.empty()) check.Warning(section.Name, "", why);
            }
        } else {
            check.Warning(section.Name, "",
                          "unknown section (a typo? no NAS names it as its database)");
        }
    }

    // The procedures key a session by the NAS's address: one too short for an IPv6 NAS's would
    // fail every call of it.
    for (const SettingsSection* section : ipv6Nas) {
        const SettingsSection* database = index.Find(LookupValue(section->Lines, "DBConnectionSec").value_or(""));
        if (!probe.NasAddressCharacters || database == nullptr) continue;
        const std::int32_t needed = Ipv6NasAddressCharacters(*section);
        const auto room = probe.NasAddressCharacters({database->Name, database->Lines});
        if (room && *room < needed) {
            check.Error(section->Name, "DBConnectionSec",
                        "[" + database->Name + "]'s procedures take NAS_IP_ADDRESS in " + std::to_string(*room) +
                            " characters: this IPv6 NAS could not be told apart from another (its address takes up "
                            "to " + std::to_string(needed) + "), and its calls would fail; declare it 45 characters");
        }
    }

    // As the server will have them: a NAS it refuses for want of a secret shares nothing.
    const std::vector<NasEntry> loaded = ParseSettings(text).Nas;
    for (const SharedSource& shared : SourcesSharedAcrossSecrets(loaded)) {
        check.Warning(loaded[static_cast<std::size_t>(shared.Nas)].Section, "Source",
                      PrefixText(shared.Where) + " also reaches [" +
                          loaded[static_cast<std::size_t>(shared.Earlier)].Section +
                          "], whose secret differs: whoever sends from there may speak for either");
    }

    if (nasNames.empty()) {
        check.Error("NAS_...", "",
                    "no NAS section: every request is dropped as from an unknown NAS");
    } else if (usableNas == 0) {
        check.Error("NAS_...", "",
                    "no NAS section has both a secret and an address it is reached from: the "
                    "server would serve no one");
    }
    // Without the section the server listens on every address, on the standard ports.
    const SettingsSection* found = index.Find("SERVER");
    const SettingsSection server = found != nullptr ? *found : SettingsSection{"SERVER", {}};
    if (found == nullptr)
        check.Warning("SERVER", "", "missing: the server listens on 0.0.0.0, ports 1812 and 1813");
    const std::string localIp =
        LookupValue(server.Lines, "LocalIP")
            .value_or(std::string(FindSettingsKey(ServerKeys, "LocalIP")->Default));
    const std::vector<std::string> addresses = ListenAddresses(localIp);
    for (const auto& [earlier, later] : ClashingListenAddresses(addresses)) {
        check.Error(server.Name, "LocalIP",
                    addresses[later] + " and " + addresses[earlier] +
                        " would bind the same ports twice, and the server would not start: name each address once");
    }
    for (const std::string& ip : addresses) {
        bool usable = true;
        if (!platform::ParseIpAddress(ip)) {
            check.Error(server.Name, "LocalIP", "\"" + ip + "\" is no IPv4 or IPv6 address");
            usable = false;
        } else if (probe.IsLocalAddress && !probe.IsLocalAddress(ip)) {
            check.Error(server.Name, "LocalIP", ip + " is not an address of this host");
            usable = false;
        }
        const bool first = &ip == &addresses.front();
        check.Port(server, "AccessPort", ip, usable, first);
        check.Port(server, "AccountingPort", ip, usable, first);
    }
    std::vector<std::string> lines = check.Take();
    CheckTlsSettings(text, lines);
    return lines;
}

}  // namespace rad
