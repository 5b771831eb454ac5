// The settings check: reads Radius.ini as the server would and names every problem by section and
// key, so a typo or a missing secret is found before a restart rather than after.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace rad {

// What the check asks of the machine; a test puts in its own answers.
struct SettingsProbe {
    // Whether the text is an address of this host (one a socket can be bound on).
    std::function<bool(const std::string& ip)> IsLocalAddress;
    // Whether a UDP port on that address can be bound now.
    std::function<bool(const std::string& ip, std::uint16_t port)> PortFree;
    // Who holds a taken UDP port ("process 4242 (nc)"); empty where the system does not say.
    std::function<std::string(std::uint16_t port)> PortHolder;
    // Why the database cannot serve the server (it cannot be opened, or lacks a procedure); empty
    // when it can.
    std::function<std::string(const DatabaseSection& section)> DatabaseProblem;
    // The fewest characters the request procedures' NAS_IP_ADDRESS holds in that database; none
    // when not known.
    std::function<std::optional<std::int32_t>(const DatabaseSection& section)> NasAddressCharacters;
};

// The longest Reply-Message a reply carries in one attribute.
inline constexpr std::size_t MaxReplyMessageBytes = 253;

// A secret shorter than this can be recovered from one captured reply by trying words.
inline constexpr std::size_t ShortSecretCharacters = 16;

// A Source prefix shorter than this spans more addresses than any network of NAS clients: it means
// anyone, and the door would keep no stranger out. An error.
inline constexpr std::uint8_t ShortestAcceptedPrefix = 8;
// One from /8 to /15 may still be an installation's own network (10.0.0.0/8, say), but it is said.
inline constexpr std::uint8_t ShortestQuietPrefix = 16;
// The same for IPv6: shorter than an operator's own allocation (/32) is anyone's; shorter than a
// network (/64) is rarely one NAS's.
inline constexpr std::uint8_t ShortestAcceptedPrefixV6 = 32;
inline constexpr std::uint8_t ShortestQuietPrefixV6 = 64;

// One line per finding, "error: [SECTION] Key: what is wrong" or "warning: ..." ("line N: ..."
// for the file's bytes); none when the settings are sound. An error is what keeps the server from
// starting or from serving anyone (a port it cannot bind, an address not of this host, no usable
// NAS), or what would have it run open to anyone or on less of the file than it shows (a Source as
// wide as anyone, the defence against copies switched off by a slip, a zero byte that hides the
// rest of the file). Everything the server serves through all the same (unknown keys, a NAS it
// refuses, a database down now, a weak secret) is a warning, and fails no start.
std::vector<std::string> CheckSettingsText(std::string_view text, const SettingsProbe& probe);
inline constexpr std::string_view ErrorPrefix = "error: ";
inline constexpr std::string_view WarningPrefix = "warning: ";
inline bool IsSettingsWarning(std::string_view line) {
    return line.starts_with(WarningPrefix);
}
// The check's exit status: warnings are said, but the server serves through them, so they fail
// nothing and a service's check before its start blocks only what is to be mended first.
inline int SettingsCheckStatus(const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        if (!IsSettingsWarning(line)) return 1;
    }
    return 0;
}

// Who could do what with a Radius.ini other users may write, for the warnings at start and in the
// check.
inline constexpr std::string_view WritableSettingsRisk =
    "who could add a NAS of their own or change a secret";

}  // namespace rad
