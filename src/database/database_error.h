// The one form in which the log says a database call failed: "Database error (PROCEDURE)", with
// the engine's codes for its own errors.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace rad {

// The engine's messages may quote a request's values (a conversion error names the text), so
// every reason is escaped.
std::string DatabaseErrorLine(std::string_view procedure, const std::exception& e);
std::string DatabaseErrorLine(std::string_view procedure, std::string_view why);
void LogDatabaseError(std::string_view procedure, const std::exception& e);
void LogDatabaseError(std::string_view procedure, std::string_view why);

}  // namespace rad
