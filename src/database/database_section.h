// What a database section of the settings says about its database: how to open it, and whether
// it can serve the server now.
#pragma once

#include <string>

#include "database/fb_database.h"
#include "settings/settings.h"

namespace rad {

// The database name and connection parameters of a database section.
void ConfigureDatabase(FbDatabase& database, const ParameterList& parameters);

// Why a database section cannot serve the server: its database cannot be opened with its
// parameters, or lacks a request procedure; empty when it can. For the settings check.
std::string DatabaseProblem(const ParameterList& parameters);

}  // namespace rad
