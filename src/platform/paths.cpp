#include "platform/files.h"
#include "platform/process.h"

namespace rad::platform {
namespace {

std::string::size_type LastSeparator(const std::string& path) {
    // A backslash separates directories on Windows; on POSIX only the system's separator does.
    return PathSeparator() == '/' ? path.rfind('/') : path.find_last_of("\\/:");
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
    const auto pos = LastSeparator(path);
    return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string FileNameOf(const std::string& path) {
    const auto pos = LastSeparator(path);
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string ChangeExtension(const std::string& path, const std::string& extension) {
    const auto name = LastSeparator(path);
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (name != std::string::npos && dot < name)) {
        return path + extension;
    }
    return path.substr(0, dot) + extension;
}

}  // namespace rad::platform
