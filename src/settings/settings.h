// The settings of Radius.ini, read once at process start: the server's address and ports, the
// configured NAS clients, the database parameter lists and the reply messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_text.h"

namespace rad {

// One configured RADIUS client.
struct NasEntry {
    std::string NasIdentifier;
    std::string NasIP;
    std::string SharedSecret;
    std::int32_t DBConnectionIndex = 0;
    std::int32_t ReconnectAttemptCount = 0;
    std::string AccountingConfIdAttribute = "h323-conf-id";
    std::string AccessConfIdAttribute = "h323-conf-id";
};

// A database section as the first NAS section that named it wrote its name, with its lines.
struct DBConnectionEntry {
    std::string Name;
    ParameterList Parameters;
};

extern std::string SettingsFileName;
extern std::string LocalIP;
extern std::uint16_t AccessPort;
extern std::uint16_t AccountingPort;
// The operator and client identifiers this instance reports to the billing database.
extern std::int32_t OpID;
extern std::int32_t ClientID;
extern std::vector<NasEntry> NasTable;
extern std::vector<DBConnectionEntry> DBConnectionTable;
extern ParameterList ReplyMessages;

// Sets SettingsFileName from the first command-line argument ("-PATH:dir") or the executable's
// directory.
void LocateSettingsFile(std::string_view firstArgument);
// Reads SettingsFileName into the values and tables; a missing file leaves the start values.
void LoadSettings();
// Back to the values the process starts with (no file read yet).
void FreeSettings();

// "1" names h323-incoming-conf-id, "0" h323-conf-id, anything else (the empty text too) itself.
// A missing key reads as "0".
std::string ConfIdAttributeName(const std::string& keyValue);

// The NAS that sent a request, by its NAS-IP-Address text and NAS-Identifier; null for none.
const NasEntry* FindNas(std::string_view ip, std::string_view identifier);

// The REPLY-MESSAGES text for a status, else the Default text, else empty.
std::string ReplyMessageFor(std::string_view status);

}  // namespace rad
