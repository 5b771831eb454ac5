#include <windows.h>

#include "platform/files.h"

namespace rad::platform {

char PathSeparator() { return '\\'; }

AppendFile::~AppendFile() {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool AppendFile::Open(const std::string& path) {
    // Others may read the file meanwhile; a second writer's open fails and loses its record.
    const HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    handle_ = reinterpret_cast<std::intptr_t>(h);
    return true;
}

bool AppendFile::SeekToEnd() {
    return handle_ != -1 &&
           ::SetFilePointer(reinterpret_cast<HANDLE>(handle_), 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER;
}

bool AppendFile::Write(std::string_view bytes) {
    DWORD written = 0;
    return handle_ != -1 &&
           ::WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                       nullptr) &&
           written == bytes.size();
}

bool FileExists(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool MakeDirectory(const std::string& path) { return ::CreateDirectoryA(path.c_str(), nullptr) || DirectoryExists(path); }

bool ReadableByOthers(const std::string&) {
    return false;  // the folder's access list decides, which the installer leaves to the operator
}

}  // namespace rad::platform
