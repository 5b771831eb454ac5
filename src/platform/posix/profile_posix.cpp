#include <cctype>
#include <strings.h>

#include "platform/files.h"
#include "platform/profile.h"

namespace rad::platform {
namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// The counterpart of the Windows profile reader: first matching section, first matching key.
std::string ReadProfileString(const std::string& file, const std::string& section,
                              const std::string& key, const std::string& def) {
    const auto content = ReadWholeFile(file);
    if (!content) return def;
    std::string_view rest(*content);
    bool inSection = false;
    bool sectionSeen = false;
    while (!rest.empty()) {
        const auto eol = rest.find_first_of("\r\n");
        std::string_view line = Trim(rest.substr(0, eol));
        rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[' && line.back() == ']') {
            if (sectionSeen) break;
            inSection = SameText(Trim(line.substr(1, line.size() - 2)), section);
            sectionSeen = inSection;
            continue;
        }
        const auto eq = line.find('=');
        if (inSection && eq != std::string_view::npos && SameText(Trim(line.substr(0, eq)), key)) {
            return std::string(Trim(line.substr(eq + 1)));
        }
    }
    return def;
}

}  // namespace rad::platform
