// The system's profile-string reading: one value of a section of an ini file.
#pragma once

#include <string>

namespace rad::platform {

// The value, or def when the file, the section or the key is missing.
std::string ReadProfileString(const std::string& file, const std::string& section,
                              const std::string& key, const std::string& def);

}  // namespace rad::platform
