// The log sinks: objects that append one text record per call to plain files, safely from
// many threads. No file stays open between records, so logs can be moved while we run.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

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

class LogSink {
public:
    LogSink() = default;
    LogSink(const LogSink&) = delete;
    LogSink& operator=(const LogSink&) = delete;
    virtual ~LogSink() = default;

    virtual bool WriteStamped(std::string_view text) = 0;

protected:
    std::recursive_mutex Lock;
};

class FileLog : public LogSink {
public:
    explicit FileLog(std::string fileName) : FileName(std::move(fileName)) {}

    bool WriteStamped(std::string_view text) override;
    virtual std::string GetFileName();
    virtual bool WriteStampedNamed(std::string_view text, std::string_view prefix);
    virtual bool WritePlain(std::string_view text);
    virtual bool WritePlainNamed(std::string_view text, std::string_view prefix);

protected:
    // The file writes of this family; derived sinks that put something in front call these.
    bool WriteToFile(std::string_view text, std::string_view prefix, bool stamped);

    std::string FileName;
};

// A file log whose file name follows the clock: one name per hour with the system's pattern.
class HourFileLog : public FileLog {
public:
    explicit HourFileLog(std::string pattern)
        : FileLog(std::string()), NamePattern(std::move(pattern)) {}

    std::string GetFileName() override;

protected:
    std::string NamePattern;
};

}  // namespace rad
