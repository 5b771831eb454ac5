// Every key the server reads from Radius.ini, by section, with what it holds, its default as the
// file would write it and what it means: LoadSettings takes its defaults from here, the settings
// check knows exactly these keys, and the man page lists them, so a key is added in one place.
#pragma once

#include <span>
#include <string_view>

namespace rad {

enum class KeyKind {
    Text,
    Number,
    NumberOrAuto,  // a number, or the word "auto"
    // Where the server listens: a value it cannot use is an error of the check, not a warning,
    // since the default would have it serve somewhere else than the file says.
    Port,       // a number of which the low 16 bits count
    Addresses,  // IPv4 or IPv6 addresses, comma-separated
};

struct SettingsKey {
    std::string_view Name;
    KeyKind Kind;
    std::string_view Default;
    std::string_view Meaning;
};

inline constexpr SettingsKey LogKeys[] = {
    {"Errors", KeyKind::Number, "0", "1: write errors and database connection events"},
    {"TraceMessages", KeyKind::Number, "0", "1: write the trace of every request, reply and database call"},
    {"QueueLog", KeyKind::Number, "0", "1: write one statistics line per request into the QUEUE file"},
    {"KeepDays", KeyKind::Number, "0",
     "date folders older than this many days are removed at each new hour; 0 keeps all"},
};

inline constexpr SettingsKey ServerKeys[] = {
    {"LocalIP", KeyKind::Addresses, "0.0.0.0",
     "the addresses both ports are bound on: IPv4 or IPv6, :: for every address of both families, "
     "or a comma-separated list"},
    {"AccessPort", KeyKind::Port, "1812", "UDP port for Access-Requests"},
    {"AccountingPort", KeyKind::Port, "1813", "UDP port for Accounting-Requests"},
    {"OpID", KeyKind::Number, "0", "operator identifier this instance reports to the billing database"},
    {"ClientID", KeyKind::Number, "0", "client identifier this instance reports to the billing database"},
    {"GroupCommit", KeyKind::Number, "32",
     "the most requests queued for one database that go into one transaction; 1 sends each alone"},
    {"ReplyCacheSeconds", KeyKind::Number, "30",
     "how long a reply is sent again, without a database call, for a copy of its request; 0: never"},
    {"ReplyCacheEntries", KeyKind::Number, "1048576",
     "how many requests of one NAS section the reply cache remembers, with their replies or, past 65536 or 8 MB of replies, as compact keys"},
    {"DatabaseTimeout", KeyKind::Number, "3",
     "seconds a database call, commit or connect may take before it is cancelled; 0: unbounded"},
    {"QueueLimit", KeyKind::Number, "20000", "the most accounting datagrams waiting for one database"},
    {"QueueLimitMegabytes", KeyKind::Number, "16", "the most megabytes of them"},
    {"AccessWaitLimit", KeyKind::Number, "30",
     "seconds an Access-Request may wait in the queue before it is dropped; 0: no limit"},
    {"TlsPort", KeyKind::Port, "0", "TCP port for RADIUS over TLS (2083 is its own); 0: none"},
    {"TlsLocalIP", KeyKind::Addresses, "", "the addresses the TLS port is bound on; empty: LocalIP's"},
    {"TlsCertificate", KeyKind::Text, "", "the server's certificate for TLS, PEM, with its chain"},
    {"TlsPrivateKey", KeyKind::Text, "", "its private key, PEM, readable by the server alone"},
    {"TlsCAFile", KeyKind::Text, "", "the CA certificates, PEM, a TLS NAS's certificate must chain to"},
    {"TlsCRLFile", KeyKind::Text, "", "revoked certificates, PEM; empty: none"},
};

// Every [NAS_...] section.
inline constexpr SettingsKey NasKeys[] = {
    {"NAS_IP", KeyKind::Text, "",
     "the NAS-IP-Address (or NAS-IPv6-Address) that finds this NAS, and an address its datagrams may come from"},
    {"NAS_Identifier", KeyKind::Text, "", "the NAS-Identifier that finds this NAS"},
    {"SharedSecret", KeyKind::Text, "", "the RADIUS shared secret (22 or more random characters); empty: refused"},
    {"DBConnectionSec", KeyKind::Text, "", "the database section this NAS's requests go to"},
    {"ReconnectAttemptCount", KeyKind::Number, "0",
     "how often a lost database connection is reopened before a call gives up"},
    {"ConfAccess", KeyKind::Text, "0",
     "attribute with an Access-Request's conference id: 0 h323-conf-id, 1 h323-incoming-conf-id, or a name"},
    {"ConfAccounting", KeyKind::Text, "0", "the same for an Accounting-Request"},
    {"RequireMessageAuthenticator", KeyKind::NumberOrAuto, "auto",
     "1: an Access-Request without a Message-Authenticator is dropped; auto: once the NAS sent one; 0: never"},
    {"SendMessageAuthenticator", KeyKind::Number, "1",
     "every Access-Accept and Access-Reject carries a Message-Authenticator; 0 for a NAS that cannot take one"},
    {"Source", KeyKind::Text, "",
     "further addresses or prefixes, IPv4 or IPv6, comma-separated, its datagrams may come from"},
    {"Transport", KeyKind::Text, "udp", "udp, or tls: the NAS connects to TlsPort, and is not heard over UDP"},
    {"CertificateName", KeyKind::Text, "",
     "for tls: what its certificate must name, a DNS or IP subjectAltName, else the common name; empty: any the CA vouches for"},
};

// Every section a NAS names as its database.
inline constexpr SettingsKey DatabaseKeys[] = {
    {"SERVER", KeyKind::Text, "", "the Firebird server; empty: PATH is opened with the embedded engine"},
    {"PATH", KeyKind::Text, "", "the database file"},
    {"USER_NAME", KeyKind::Text, "", "connection user, when set"},
    {"PASSWORD", KeyKind::Text, "", "its password, when set"},
    {"ROLE", KeyKind::Text, "", "SQL role, when set"},
    {"CHARSET", KeyKind::Text, "", "connection character set, when set"},
    {"Partitions", KeyKind::NumberOrAuto, "auto",
     "how many partitions (a thread and two connections each) serve the database at once, 1 to 64"},
};

// The key of that name in the table (its case aside); none when the table has no such key.
const SettingsKey* FindSettingsKey(std::span<const SettingsKey> keys, std::string_view name);

}  // namespace rad
