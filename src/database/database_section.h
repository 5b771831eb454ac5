// What a database section of the settings says about its database: how to open it, and whether
// it can serve the server now.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "database/fb_database.h"
#include "settings/settings.h"

namespace rad {

// The database name and connection parameters of a database section.
void ConfigureDatabase(FbDatabase& database, const ParameterList& parameters);

// What the settings check learns of a database section's database.
struct DatabaseFindings {
    // Why it cannot serve the server: it cannot be opened with the section's parameters, or lacks
    // a request procedure; empty when it can.
    std::string Problem;
    // The fewest characters a request procedure declares its NAS_IP_ADDRESS to hold; none when
    // not known (the database was not read, or no procedure has the parameter as text).
    std::optional<std::int32_t> NasAddressCharacters;
};
DatabaseFindings ExamineDatabase(const ParameterList& parameters);

}  // namespace rad
