// The settings of Radius.ini as one value, read once at process start and passed by const
// reference to whatever needs it: the server's address and ports, the configured NAS clients,
// the database sections they name and the reply messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/nas_sources.h"
#include "settings/settings_text.h"

namespace rad {

// When an Access-Request must carry a Message-Authenticator: never, always, or once its NAS has
// sent one that verifies (from then on until the server stops).
enum class MessageAuthenticatorRule { Never, Always, Auto };

// One configured RADIUS client.
// The SharedSecret of a TLS NAS that names none: TLS protects the exchange, not the secret.
inline constexpr std::string_view TlsDefaultSecret = "radsec";

struct NasEntry {
    std::string Section;  // the section's name, for the lines that tell an operator what to mend
    std::string NasIdentifier;
    std::string NasIP;
    // NAS_IP when it is an IPv6 address, as AddressText writes it, so that any way of writing it
    // matches a request's NAS-IPv6-Address; empty otherwise.
    std::string NasIpv6;
    std::string SharedSecret;
    std::int32_t DBConnectionIndex = 0;
    std::int32_t ReconnectAttemptCount = 0;
    std::string AccountingConfIdAttribute = "h323-conf-id";
    std::string AccessConfIdAttribute = "h323-conf-id";
    // The addresses its datagrams may come from: NAS_IP (an IPv4 address written as the system
    // renders one, or an IPv6 address) and the Source key's addresses and prefixes of either
    // family. From anywhere else, nothing.
    std::vector<IpPrefix> Sources;
    MessageAuthenticatorRule RequireMessageAuthenticator = MessageAuthenticatorRule::Auto;
    // Access-Accepts and Access-Rejects carry one (off for a NAS that cannot take it).
    bool SendMessageAuthenticator = true;
    NasTransport Transport = NasTransport::Udp;
    // For TLS: what the client certificate must name; empty: any certificate the CA vouches for.
    std::string CertificateName;
};

// The most partitions a database section may have: each is a thread and two connections.
inline constexpr std::int32_t MaxPartitions = 64;

// A database section as the first NAS section that named it wrote its name, with its lines.
struct DatabaseSection {
    std::string Name;
    ParameterList Parameters;
    // How many partitions serve its requests at the same time, each a subscriber's requests in
    // arrival order (1 to MaxPartitions; 1: one after another, as with one thread); 0: "auto",
    // which PartitionsToRun settles.
    std::int32_t Partitions = 0;
};

// The partitions a database section runs with on a process held to that many cores: as set, or
// for "auto" what measurement found best. The embedded engine commits one transaction after
// another, so more than two of them only add commits; over the network the calls' round trips
// overlap, as far as the cores go.
std::int32_t PartitionsToRun(const DatabaseSection& section, unsigned cores);

inline constexpr std::int32_t DefaultGroupCommit = 32;

struct Settings {
    // The enabled log levels as bits (errors only without a file).
    std::uint8_t LogLevels = 1;
    // Days of date folders the logs keep; older ones go at the hour change (0: all, as ever).
    std::int32_t LogKeepDays = 0;
    std::string LocalIP;
    std::uint16_t AccessPort = 0;
    std::uint16_t AccountingPort = 0;
    // The operator and client identifiers this instance reports to the billing database.
    std::int32_t OpID = 0;
    std::int32_t ClientID = 0;
    // How many queued requests of one database go into one transaction at most; 1: each alone.
    std::int32_t GroupCommit = DefaultGroupCommit;
    // How long a reply is sent again for a copy of its request, seconds (0: never), and how
    // many requests are remembered at most.
    std::int32_t ReplyCacheSeconds = 30;
    std::int32_t ReplyCacheEntries = 1 << 20;
    // How long a database call or commit may take, seconds, before it is cancelled (0: no bound).
    std::int32_t DatabaseTimeout = 3;
    // The most datagrams, and bytes, the queue holds; what comes beyond is dropped unread. The
    // defaults hold about half a minute of the database's one-call-at-a-time ceiling (some 700
    // calls a second), a few seconds of grouped calls: a backlog never outlasts a NAS's patience.
    std::int32_t QueueLimit = 20000;
    std::int64_t QueueLimitBytes = 16ll * 1024 * 1024;
    // An Access-Request queued longer than this, seconds, is dropped unanswered: its NAS has
    // given up on it (0: never).
    std::int32_t AccessWaitLimit = 30;
    // RADIUS over TLS: off while the port is 0; the addresses (empty: LocalIP's) and PEM files.
    std::uint16_t TlsPort = 0;
    std::string TlsLocalIP;
    std::string TlsCertificate;
    std::string TlsPrivateKey;
    std::string TlsCAFile;
    std::string TlsCRLFile;
    std::vector<NasEntry> Nas;
    // NAS sections left out for an empty SharedSecret: with none, anyone could forge that NAS's
    // requests and our answers. Their requests are dropped as from an unknown NAS.
    std::vector<std::string> RefusedNas;
    // Connection i of the database gateway serves section i.
    std::vector<DatabaseSection> Databases;
    ParameterList ReplyMessages;

    // The first NAS section, wherever its requests come from, that answers to a NAS-IP-Address
    // text, NAS-Identifier and NAS-IPv6-Address text; null for none. The door chooses among the
    // sections of the datagram's source (NasSources); this names the section an unknown sender
    // would have reached.
    const NasEntry* FindNas(std::string_view ip, std::string_view identifier,
                            std::string_view ipv6 = {}) const;
    // The NAS section at a place in Nas, as the door names it in a request; null for none (-1).
    const NasEntry* NasAt(std::int32_t index) const {
        return index >= 0 && static_cast<std::size_t>(index) < Nas.size()
                   ? &Nas[static_cast<std::size_t>(index)]
                   : nullptr;
    }
    // The REPLY-MESSAGES text for a status, else the Default text, else empty.
    std::string ReplyMessageFor(std::string_view status) const;
};

// An argument that names the settings directory ("-PATH:dir", any case).
inline bool IsPathArgument(std::string_view argument) {
    return StartsWithText(argument, "-PATH");
}
// Radius.ini in the directory the first command-line argument names ("-PATH:dir"), or in the
// executable's directory.
std::string LocateSettingsFile(std::string_view firstArgument);
// The file's settings; a missing file gives the start values (no NAS, no database, errors only).
Settings LoadSettings(const std::string& fileName);
// The settings a file of this text gives.
Settings ParseSettings(std::string_view text);

// The NAS_IP value as a source address: an IPv4 address when it is written as the system renders
// one (a value with leading zeros never matches a request's NAS-IP-Address, so it reaches
// nothing), or an IPv6 address.
std::optional<IpPrefix> NasIpSource(std::string_view nasIp);
// The addresses a LocalIP value names, as written: one, or a comma-separated list, each bound for
// both ports. Never empty: a value that names none gives its own text (empty text is no address,
// and its bind fails as such).
std::vector<std::string> ListenAddresses(std::string_view localIp);
// NAS_IP as NasEntry::NasIpv6 keeps it.
std::string NasIpv6Text(std::string_view nasIp);
// The RequireMessageAuthenticator value: "auto" (and a missing key or any other text), else a
// number, 0 never and any other always.
MessageAuthenticatorRule ParseMessageAuthenticatorRule(std::string_view value);

// "1" names h323-incoming-conf-id, "0" h323-conf-id, anything else (the empty text too) itself.
// A missing key reads as "0".
std::string ConfIdAttributeName(const std::string& keyValue);

}  // namespace rad
