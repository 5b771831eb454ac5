#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/windows/file_access.h"

namespace rad::platform {

char PathSeparator() { return '\\'; }

AppendFile::~AppendFile() {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

namespace {

struct HandleCloser {
    void operator()(HANDLE h) const { ::CloseHandle(h); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

Handle Opened(HANDLE h) { return Handle(h == INVALID_HANDLE_VALUE ? nullptr : h); }

DWORD AttributesOf(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    return ::GetFileInformationByHandle(h, &info) ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

bool IsReparsePoint(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

bool AppendFile::Open(const std::string& path, const std::string& foldersFrom) {
    refused_ = {};
    const bool walk = !foldersFrom.empty();
    const std::string base = walk ? foldersFrom : DirectoryOf(path);
    if (path.size() < base.size() || ::_strnicmp(path.c_str(), base.c_str(), base.size()) != 0) return false;
    std::vector<std::string> parts = PathParts(std::string_view(path).substr(base.size()));
    if (parts.empty() || (!walk && parts.size() != 1)) return false;
    std::string walked = base;
    if (!walked.empty() && walked.back() != '\\' && walked.back() != '/') walked += '\\';
    const std::string name = parts.back();
    parts.pop_back();
    // Each folder stays open, without delete sharing, until the file is: it cannot be renamed
    // away and replaced by a junction between its check and the file's open.
    std::vector<Handle> held;
    for (const std::string& part : parts) {
        if (part == "." || part == "..") return false;
        walked += part;
        ::CreateDirectoryA(walked.c_str(), nullptr);
        Handle folder = Opened(::CreateFileA(walked.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_EXISTING,
                                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!folder) return false;
        const DWORD attributes = AttributesOf(folder.get());
        if (attributes == INVALID_FILE_ATTRIBUTES) return false;
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            refused_ = {PathRefusal::Reason::Link, walked};
            return false;
        }
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
        held.push_back(std::move(folder));
        walked += '\\';
    }
    walked += name;
    // Others may read the file meanwhile; a second writer's open fails and loses its record. A
    // link is opened as itself, so that it is seen and refused rather than followed.
    Handle file = Opened(::CreateFileA(walked.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                       FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        if (IsReparsePoint(walked)) refused_ = {PathRefusal::Reason::Link, walked};
        return false;
    }
    const DWORD attributes = AttributesOf(file.get());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        refused_ = {PathRefusal::Reason::Link, walked};
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || ::GetFileType(file.get()) != FILE_TYPE_DISK) {
        refused_ = {PathRefusal::Reason::NotAFile, walked};
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file.release());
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

void StartWritingBack(const std::string&) {
    // The system writes a file's changed pages back steadily by itself.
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

bool PrepareFolder(const std::string& path, PathRefusal& refused) {
    refused = {};
    ::CreateDirectoryA(path.c_str(), nullptr);
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    PathRefusal::Reason why = PathRefusal::Reason::None;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        why = PathRefusal::Reason::Link;
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        why = PathRefusal::Reason::NotAFile;
    } else if (WritableByOthers(path)) {
        why = PathRefusal::Reason::WritableByOthers;
    }
    refused = {why, path};
    return why == PathRefusal::Reason::None;
}

bool RestrictToOwnerAndGroup(const std::string&) { return true; }

}  // namespace rad::platform
