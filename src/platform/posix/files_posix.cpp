#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/files.h"
#include "platform/process.h"

namespace rad::platform {

char PathSeparator() { return '/'; }

AppendFile::~AppendFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

namespace {

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Why an entry of folder that could not be opened is refused, if it is: a link, or where a
// file was wanted anything but a plain file (a pipe without a reader fails the open at once).
PathRefusal::Reason RefusalAt(int folder, const std::string& name, bool wantFile) {
    struct stat st{};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return PathRefusal::Reason::None;
    if (S_ISLNK(st.st_mode)) return PathRefusal::Reason::Link;
    if (wantFile && !S_ISREG(st.st_mode)) return PathRefusal::Reason::NotAFile;
    return PathRefusal::Reason::None;
}

bool OursOrRoots(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

// A link the administrator made (the package points Logs at /var/log): ours or root's, in a folder
// of ours or root's that nobody else may write to, so nobody else can have planted or swapped it.
bool AdministratorsLink(int folder, const std::string& name) {
    struct stat link{};
    struct stat holder{};
    return ::fstatat(folder, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode) &&
           OursOrRoots(link) && ::fstat(folder, &holder) == 0 && OursOrRoots(holder) &&
           (holder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

bool AppendFile::Open(const std::string& path, const std::string& foldersFrom) {
    refused_ = {};
    const bool walk = !foldersFrom.empty();
    std::string base = walk ? foldersFrom : DirectoryOf(path);
    if (!path.starts_with(base)) return false;
    std::vector<std::string> parts = PathParts(std::string_view(path).substr(base.size()));
    if (parts.empty() || (!walk && parts.size() != 1)) return false;
    if (base.empty()) base = ".";
    // The base is the administrator's choice; from there down every step is checked on the
    // folder actually opened, so nothing can be swapped in between the check and the use.
    Descriptor folder(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0) return false;
    std::string walked = base;
    if (!walked.ends_with('/')) walked += '/';
    const std::string name = parts.back();
    parts.pop_back();
    for (std::size_t level = 0; level < parts.size(); ++level) {
        const std::string& part = parts[level];
        if (part == "." || part == "..") return false;
        walked += part;
        if (::mkdirat(folder.Get(), part.c_str(), 0750) != 0 && errno != EEXIST) return false;
        // Only the log's own top folder may be a link, and only the administrator's; where it
        // leads is checked as any folder is.
        const int follow = walk && level == 0 && AdministratorsLink(folder.Get(), part) ? 0 : O_NOFOLLOW;
        Descriptor next(::openat(folder.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | follow | O_CLOEXEC));
        if (next.Get() < 0) {
            refused_ = {RefusalAt(folder.Get(), part, false), walked};
            return false;
        }
        struct stat st{};
        if (::fstat(next.Get(), &st) != 0) return false;
        if (!OursOrRoots(st)) {
            refused_ = {PathRefusal::Reason::OtherOwner, walked};
            return false;
        }
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            refused_ = {PathRefusal::Reason::WritableByOthers, walked};
            return false;
        }
        folder = std::move(next);
        walked += '/';
    }
    walked += name;
    // Logs tell who called whom: no access for the world. Non-blocking only so that a pipe
    // planted as the file cannot hold us in open; it changes nothing for a plain file.
    Descriptor file(::openat(folder.Get(), name.c_str(),
                             O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0640));
    if (file.Get() < 0) {
        refused_ = {RefusalAt(folder.Get(), name, true), walked};
        return false;
    }
    struct stat st{};
    if (::fstat(file.Get(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        refused_ = {PathRefusal::Reason::NotAFile, walked};
        return false;
    }
    // Readers are welcome, a second writer is not: the record of whoever comes second is lost.
    if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) return false;
    handle_ = file.Release();
    return true;
}

bool AppendFile::SeekToEnd() {
    if (handle_ < 0) return false;
    end_ = ::lseek(static_cast<int>(handle_), 0, SEEK_END);
    return end_ >= 0;
}

bool AppendFile::Write(std::string_view bytes) {
    if (handle_ < 0 || end_ < 0) return false;
    ssize_t n;
    do {
        n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    if (n >= 0 && static_cast<std::size_t>(n) == bytes.size()) return true;
    if (n > 0) {
        const int undone = ::ftruncate(static_cast<int>(handle_), static_cast<off_t>(end_));
        static_cast<void>(undone);  // if even that fails, nothing more can be done here
    }
    return false;
}

bool FileExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDirectory(const std::string& path) {
    return ::mkdir(path.c_str(), 0750) == 0 || DirectoryExists(path);
}

bool PrepareFolder(const std::string& path, PathRefusal& refused) {
    refused = {};
    if (::mkdir(path.c_str(), 0750) != 0 && errno != EEXIST) return false;
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return false;
    PathRefusal::Reason why = PathRefusal::Reason::None;
    if (S_ISLNK(st.st_mode)) {
        why = PathRefusal::Reason::Link;
    } else if (!S_ISDIR(st.st_mode)) {
        why = PathRefusal::Reason::NotAFile;
    } else if (!OursOrRoots(st)) {
        why = PathRefusal::Reason::OtherOwner;
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        why = PathRefusal::Reason::WritableByOthers;
    }
    refused = {why, path};
    return why == PathRefusal::Reason::None;
}

bool RestrictToOwnerAndGroup(const std::string& path) {
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    return file.Get() >= 0 && ::fchmod(file.Get(), 0640) == 0;
}

std::string PrivateFileAdvice() { return "chmod 600 or 640"; }

void StartWritingBack(const std::string& path) {
#ifdef __linux__
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.Get() >= 0) ::sync_file_range(file.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)path;
#endif
}

bool ReadableByOthers(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IROTH) != 0;
}

bool WritableByOthers(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace rad::platform
