#include <algorithm>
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

std::vector<std::string> PathParts(std::string_view relative) {
    // Windows takes either separator; elsewhere a backslash is part of a name.
    const std::string_view separators = PathSeparator() == '/' ? std::string_view("/") : std::string_view("\\/");
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos <= relative.size()) {
        const std::size_t end = std::min(relative.find_first_of(separators, pos), relative.size());
        if (end > pos) parts.emplace_back(relative.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}

bool RemoveDirectoryTree(const std::string& directory) {
    std::error_code error;
    std::filesystem::remove_all(directory, error);
    return !error;
}

std::optional<std::uint64_t> FileSize(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    return static_cast<std::uint64_t>(size);
}

bool RenameFile(const std::string& from, const std::string& to) {
    std::error_code error;
    // A rename would replace it without a word.
    if (std::filesystem::exists(to, error)) return false;
    std::filesystem::rename(from, to, error);
    return !error;
}

bool RemoveFile(const std::string& path) {
    std::error_code error;
    std::filesystem::remove(path, error);
    return !std::filesystem::exists(path, error);
}

}  // namespace rad::platform
