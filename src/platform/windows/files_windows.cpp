#include <windows.h>

#include <aclapi.h>

#include "platform/files.h"
#include "platform/windows/file_access.h"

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
    LARGE_INTEGER end{};
    if (handle_ == -1 || !::SetFilePointerEx(reinterpret_cast<HANDLE>(handle_), LARGE_INTEGER{}, &end, FILE_END)) {
        return false;
    }
    end_ = end.QuadPart;
    return true;
}

bool AppendFile::Write(std::string_view bytes) {
    if (handle_ == -1 || end_ < 0) return false;
    const HANDLE h = reinterpret_cast<HANDLE>(handle_);
    DWORD written = 0;
    if (::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size()) {
        return true;
    }
    if (written > 0) {
        LARGE_INTEGER end{};
        end.QuadPart = end_;
        if (::SetFilePointerEx(h, end, nullptr, FILE_BEGIN)) ::SetEndOfFile(h);
    }
    return false;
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

std::string PrivateFileAdvice() {
    return "remove Everyone, Users and Authenticated Users from its permissions";
}

namespace {

// The file's access list put to one of the decisions of file_access.h; false when it cannot be
// read (nothing known: nothing to warn of).
bool AccessListSays(const std::string& path, bool (*decide)(bool present, const ACL* list)) {
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                                nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    const bool says = decide((control & SE_DACL_PRESENT) != 0, list);
    ::LocalFree(descriptor);
    return says;
}

}  // namespace

bool ReadableByOthers(const std::string& path) { return AccessListSays(path, AccessListLetsOthersRead); }

bool WritableByOthers(const std::string& path) { return AccessListSays(path, AccessListLetsOthersWrite); }

}  // namespace rad::platform
