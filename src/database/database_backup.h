// Backups of the server's embedded billing databases, taken on request while it serves: on a
// thread of their own, one request at a time, each database through a service attachment of its
// own to the engine that has it open, so no lane waits for a backup beyond the engine's own work.
// Each goes to a Backups folder beside its database, named for its section and the local time.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/lock_guarded.h"
#include "platform/clock.h"
#include "settings/settings.h"

namespace rad {

// The folder beside the database file its backups go to.
inline constexpr const char* BackupFolderName = "Backups";

// The file name of a backup of the section taken at that time (Name_YYYY-MM-DD_HH-MM-SS.fbk; in
// the name only letters, digits, '-' and '_' of the section's, the others as '_').
std::string BackupFileName(const std::string& section, const platform::LocalDateTime& at);

class DatabaseBackups {
public:
    // say: where every line about a backup goes (any of this object's threads).
    explicit DatabaseBackups(std::function<void(const std::string&)> say);
    // A backup still running is given up (within a second or so) and its part removed.
    ~DatabaseBackups();
    DatabaseBackups(const DatabaseBackups&) = delete;
    DatabaseBackups& operator=(const DatabaseBackups&) = delete;

    // Any thread: every embedded database of these sections is backed up, one after another. While
    // an earlier request is still at work, this one is said and dropped.
    void Ask(const std::vector<DatabaseSection>& sections);

private:
    struct Pending {
        std::optional<std::vector<DatabaseSection>> Asked;
        bool Busy = false;
    };

    void Wake();
    void Run(const std::stop_token& stop);
    void BackUp(const DatabaseSection& section);

    std::function<void(const std::string&)> say_;
    std::atomic<bool> stopping_{false};
    LockGuarded<Pending> pending_;
    // Set by a request or the stop, taken by the thread: a flag, so a request and a stop that
    // meet before it looks fold into one wake (a semaphore would be released past its maximum).
    std::atomic<bool> woken_{false};
    // Last, so its thread has ended before the rest goes.
    std::jthread thread_;
};

}  // namespace rad
