// File-system operations the core needs: append-only record files, directories, whole-file reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rad::platform {

// The separator between directories on this system.
char PathSeparator();

// Why a file or one of its folders was not opened although it is there: a planted link or
// folder would let whoever planted it choose where our records go.
struct PathRefusal {
    enum class Reason {
        None,
        Link,              // a symbolic link, or on Windows any reparse point (a junction too)
        OtherOwner,        // a folder of a user other than ours or the administrator's
        WritableByOthers,  // a folder its group or other users may write to
        NotAFile,          // neither a plain file nor a link: a folder, a pipe, a device
    };
    Reason Why = Reason::None;
    std::string Path;  // the file or folder refused
};

// A file opened for appending a batch of records and closed again. Other processes may read it
// meanwhile but a second writer's open fails, so two writers never interleave bytes.
class AppendFile {
public:
    AppendFile() = default;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    ~AppendFile();

    // Opens an existing file or creates it, never through a link. With foldersFrom (a folder
    // path must begin with, taken as it is), the folders between are made when missing and
    // walked down one by one without following links (but for the first below foldersFrom, where
    // the administrator's own link is followed); a folder that is a link, another user's or
    // writable by others is refused. Without it nothing is made or checked but the file.
    bool Open(const std::string& path, const std::string& foldersFrom = {});
    // What Open refused, when it failed on a refusal rather than an error.
    const PathRefusal& Refused() const { return refused_; }
    bool SeekToEnd();
    // One write call after SeekToEnd; true only when every byte went out. A write cut short (a
    // full disk) is taken back, so the file never ends in part of a record.
    bool Write(std::string_view bytes);

private:
    std::intptr_t handle_ = -1;
    std::int64_t end_ = -1;  // where the file ended when SeekToEnd found it
    PathRefusal refused_;
};

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates one directory level; true when it exists afterwards.
bool MakeDirectory(const std::string& path);
// A folder for files that only this server and its group may read (the billing data's backups):
// made when missing (POSIX: 0750), and refused, with why, when it is a link (on Windows any
// reparse point), not a folder, another user's but the administrator's, or writable by its group
// or by others (on Windows: its access list lets everyone, the local users or any signed-in user
// write it). False, with Why left None, when it cannot be made.
bool PrepareFolder(const std::string& path, PathRefusal& refused);
// The file readable and writable by its owner, readable by its group, by nobody else (0640),
// whatever the process's umask made it; on Windows it keeps what its folder's list gives it.
bool RestrictToOwnerAndGroup(const std::string& path);
// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);
// Whether users other than the owner and the group may read the file (on Windows: whether its
// access list lets everyone, the local users or any signed-in user read it).
bool ReadableByOthers(const std::string& path);
// Whether users other than the owner may change the file: on POSIX its group or the others may
// write it (a group may be the operators' own, but whoever is in it can add a NAS); on Windows its
// access list lets everyone, the local users or any signed-in user write it or change its
// permissions.
bool WritableByOthers(const std::string& path);
// How to make such a file private on this system, in a few words.
std::string PrivateFileAdvice();
// The names of the directories directly inside a directory.
std::vector<std::string> SubdirectoryNames(const std::string& directory);
// The names between the separators of a relative path, empty ones left out.
std::vector<std::string> PathParts(std::string_view relative);
// Removes a directory with everything in it; true when it is gone.
bool RemoveDirectoryTree(const std::string& directory);
// A plain file's size in bytes, or nothing when it cannot be read.
std::optional<std::uint64_t> FileSize(const std::string& path);
// Gives a file its new name in the same folder, replacing none: false when the name is taken.
bool RenameFile(const std::string& from, const std::string& to);
// True when the file is gone afterwards.
bool RemoveFile(const std::string& path);
// Has the system start writing a file's changed pages to disk, without waiting for them: a large
// file its writer flushes only at its end would otherwise take the disk from every other
// synchronous write for as long as that flush lasts. Nothing where the system has no such call.
void StartWritingBack(const std::string& path);

}  // namespace rad::platform
