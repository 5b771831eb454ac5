// A database backed up through the client's services API, by the engine this process has loaded:
// the embedded engine holds its database files for this process alone, so only its own service
// manager can read a database the server has open. The result is a gbak file of one snapshot of
// the database: everything committed before the backup began, nothing after.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "database/fb_client.h"

namespace rad {

// The backup was given up because whoever asked for it stops.
class BackupCancelled : public std::runtime_error {
public:
    BackupCancelled() : std::runtime_error("cancelled") {}
};

struct BackupTarget {
    // As the database is opened: a path for the embedded engine.
    std::string Database;
    // "user_name", "password" and "sql_role_name" with their values, each only where it is set.
    std::vector<std::pair<std::string, std::string>> Params;
    // The backup file the engine writes; it must not exist yet.
    std::string File;
};

// Runs the backup to its end. goOn is called about once a second while it runs; when it says no,
// the engine is told to give the backup up and BackupCancelled is raised (the file may be left,
// in part). Raises FbError with the engine's words when the backup fails.
void BackupDatabase(FbClient& client, const BackupTarget& target, const std::function<bool()>& goOn);

}  // namespace rad
