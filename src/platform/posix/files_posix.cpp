#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace rad::platform {

char PathSeparator() { return '/'; }

AppendFile::~AppendFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool AppendFile::Open(const std::string& path) {
    // Logs tell who called whom: no access for the world.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0) return false;
    // Readers are welcome, a second writer is not: the record of whoever comes second is lost.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    handle_ = fd;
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

std::string PrivateFileAdvice() { return "chmod 600 or 640"; }

bool ReadableByOthers(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IROTH) != 0;
}

bool WritableByOthers(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace rad::platform
