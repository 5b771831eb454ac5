// The log sinks: objects that take one text record per call for plain files, safely from many
// threads. Their writer appends the records in batches, and no file stays open between batches,
// so logs can be moved while we run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/lock_guarded.h"
#include "logging/log_writer.h"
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

// A record carries the time it was handed over, and goes to the file of that time, so a record
// of 13:59:59.999 is in the 13 file however late the writer gets to it.
class FileLog : public LogSink {
public:
    explicit FileLog(std::string fileName, LogWriterOptions writer = {})
        : fileName_(std::move(fileName)), writer_(std::move(writer)) {}

    // True when the record was taken; whether it reached its file shows after a Flush.
    bool WriteStamped(std::string_view text) override;
    std::string GetFileName();
    virtual bool WriteStampedNamed(std::string_view text, std::string_view prefix);
    virtual bool WritePlain(std::string_view text);
    virtual bool WritePlainNamed(std::string_view text, std::string_view prefix);

    // Returns once every record taken before the call is in its file (or lost).
    void Flush() { writer_.Flush(); }
    std::uint64_t LostRecords() const { return writer_.LostRecords(); }

protected:
    // The hand-over of this family; derived sinks that put something in front call these. The
    // file name and the hand-over share one lock, so each file gets its records in stamp order.
    bool WriteToFile(std::string_view text, std::string_view prefix, bool stamped);
    // Brings the name the next record goes to up to the time now; called under the lock.
    virtual void UpdateFileName(std::string& /*fileName*/, const platform::LocalDateTime& /*now*/) {}

private:
    LockGuarded<std::string> fileName_;
    LogWriter writer_;
};

// A file log whose file name follows the clock: one name per hour with the system's pattern.
// With keepDays, each new hour removes the date folders beside the current one that are older.
// The day folders are made below the writer's FoldersFrom.
class HourFileLog : public FileLog {
public:
    explicit HourFileLog(std::string pattern, int keepDays = 0, LogWriterOptions writer = {})
        : FileLog(std::string(), std::move(writer)), namePattern_(std::move(pattern)), keepDays_(keepDays) {}

protected:
    void UpdateFileName(std::string& fileName, const platform::LocalDateTime& now) override;

private:
    const std::string namePattern_;
    const int keepDays_;
    // The second the name was last expanded for; called under the sink's lock.
    long long nameSecond_ = -1;
};

}  // namespace rad
