#include "database/database_error.h"

#include "database/fb_error.h"
#include "logging/format.h"
#include "logging/process_log.h"

namespace rad {

std::string DatabaseErrorLine(std::string_view procedure, const std::exception& e) {
    const std::string head = "Database error (" + std::string(procedure) + ")";
    if (const auto* error = dynamic_cast<const FbError*>(&e)) {
        return head + Format(". SQLCode = %d, IBErrorCode = %ld. ", error->SQLCode, error->IBErrorCode) +
               EscapeLogText(error->what());
    }
    return head + ": " + EscapeLogText(e.what());
}

std::string DatabaseErrorLine(std::string_view procedure, std::string_view why) {
    return "Database error (" + std::string(procedure) + "): " + EscapeLogText(why);
}

void LogDatabaseError(std::string_view procedure, const std::exception& e) {
    WriteLog(DatabaseErrorLine(procedure, e), LevelError);
}

void LogDatabaseError(std::string_view procedure, std::string_view why) {
    WriteLog(DatabaseErrorLine(procedure, why), LevelError);
}

}  // namespace rad
