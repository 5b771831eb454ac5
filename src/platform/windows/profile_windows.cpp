/*
 * Reads one value from an INI file through the Windows profile API and falls back to the caller's
 * default when section or key is absent.
 */
#include <windows.h>

#include "platform/profile.h"

namespace rad::platform {

std::string ReadProfileString(const std::string& file, const std::string& section, const std::string& key,
                              const std::string& def) {
    char buffer[4096];
    const DWORD n = ::GetPrivateProfileStringA(section.c_str(), key.c_str(), def.c_str(), buffer, sizeof buffer,
                                               file.c_str());
    return std::string(buffer, n);
}

}  // namespace rad::platform
