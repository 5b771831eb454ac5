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

// A file opened for appending a batch of records and closed again. Other processes may read it
// meanwhile but a second writer's open fails, so two writers never interleave bytes.
class AppendFile {
public:
    AppendFile() = default;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    ~AppendFile();

    // Opens an existing file or creates it; a missing directory is not created.
    bool Open(const std::string& path);
    bool SeekToEnd();
    // One write call after SeekToEnd; true only when every byte went out. A write cut short (a
    // full disk) is taken back, so the file never ends in part of a record.
    bool Write(std::string_view bytes);

private:
    std::intptr_t handle_ = -1;
    std::int64_t end_ = -1;  // where the file ended when SeekToEnd found it
};

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates one directory level; true when it exists afterwards.
bool MakeDirectory(const std::string& path);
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
// Removes a directory with everything in it; true when it is gone.
bool RemoveDirectoryTree(const std::string& directory);

}  // namespace rad::platform
