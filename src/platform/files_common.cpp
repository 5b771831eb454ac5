#include <filesystem>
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

std::vector<std::string> SubdirectoryNames(const std::string& directory) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        if (entry.is_directory(error)) names.push_back(entry.path().filename().string());
    }
    return names;
}

bool RemoveDirectoryTree(const std::string& directory) {
    std::error_code error;
    std::filesystem::remove_all(directory, error);
    return !error;
}

}  // namespace rad::platform
