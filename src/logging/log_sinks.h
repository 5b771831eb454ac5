// The log sinks: objects that append one text record per call to plain files, safely from
// many threads. No file stays open between records, so logs can be moved while we run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/lock_guarded.h"
#include "platform/clock.h"

namespace rad {

// One record never exceeds the fixed buffer it was once composed in (8192 bytes with a
// terminating zero); longer records lose their tail, line end included.
inline constexpr std::size_t MaxRecordBytes = 8191;

// "HH:NN:SS.ZZZ " of the given local time.
std::string FormatStamp(const platform::LocalDateTime& t);
// The record bytes as they go to the file: stamp (or none), text, CR LF, cut to MaxRecordBytes.
std::string ComposeRecord(std::string_view stamp, std::string_view text);
// The file beside fileName whose name carries prefix and "_" in front; fileName for no prefix.
std::string NamedFileName(const std::string& fileName, std::string_view prefix);
// Expands a date-time pattern: "quoted" runs literally, YYYY, MM, DD, HH, NN, SS from t.
std::string ExpandNamePattern(std::string_view pattern, const platform::LocalDateTime& t);
// Creates every missing directory of path from the top down; true when it exists afterwards.
bool ForceDirectories(const std::string& path);
// Removes the date folders ("YYYY_MM_DD") directly inside logsDirectory that are more than
// keepDays days older than today; other folders stay. keepDays 0 keeps everything.
void PruneDateFolders(const std::string& logsDirectory, int keepDays, const platform::LocalDateTime& today);

class LogSink {
public:
    LogSink() = default;
    LogSink(const LogSink&) = delete;
    LogSink& operator=(const LogSink&) = delete;
    virtual ~LogSink() = default;

    virtual bool WriteStamped(std::string_view text) = 0;
};

class FileLog : public LogSink {
public:
    explicit FileLog(std::string fileName) : fileName_(std::move(fileName)) {}

    bool WriteStamped(std::string_view text) override;
    std::string GetFileName();
    virtual bool WriteStampedNamed(std::string_view text, std::string_view prefix);
    virtual bool WritePlain(std::string_view text);
    virtual bool WritePlainNamed(std::string_view text, std::string_view prefix);

protected:
    // The file writes of this family; derived sinks that put something in front call these.
    // One record at a time: the file name and the append share one lock.
    bool WriteToFile(std::string_view text, std::string_view prefix, bool stamped);
    // The name the next record goes to, from the one the last went to; called under the lock.
    virtual std::string CurrentFileName(std::string& lastFileName) { return lastFileName; }

private:
    LockGuarded<std::string> fileName_;
};

// A file log whose file name follows the clock: one name per hour with the system's pattern.
// With keepDays, each new hour removes the date folders beside the current one that are older.
class HourFileLog : public FileLog {
public:
    explicit HourFileLog(std::string pattern, int keepDays = 0)
        : FileLog(std::string()), namePattern_(std::move(pattern)), keepDays_(keepDays) {}

protected:
    std::string CurrentFileName(std::string& lastFileName) override;

private:
    const std::string namePattern_;
    const int keepDays_;
};

}  // namespace rad
