#include <fstream>
#include <sstream>

#include "platform/files.h"

namespace rad::platform {

std::optional<std::string> ReadWholeFile(const std::string& path) {
    if (!FileExists(path)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(content).str();
}

}  // namespace rad::platform
