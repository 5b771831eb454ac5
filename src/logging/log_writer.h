// The writer behind a file log: the threads that log hand their records over and go on; one
// thread writes what has gathered, each file of a batch with one open, one append and one close,
// so no handle is held between batches and a file can be read, moved or deleted at any time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "logging/write_failures.h"

namespace rad {

// Appends the record bytes (stamp, text, CR LF, cut to the record bound) to out.
void AppendRecord(std::string& out, std::string_view stamp, std::string_view text);

struct LogWriterOptions {
    // Where the log's own folders begin (the executable's folder): the folders below it are made
    // when missing and refused when planted (see AppendFile::Open). Empty: the file's folder is
    // taken as it is and nothing is made.
    std::string FoldersFrom{};
    // Where a loss of records, and its end, is said (besides the log itself); nothing when empty.
    WriteFailureWatch::Report Report{};
    // How long a batch gathers after its first record: the most a crash can take from the log.
    std::chrono::milliseconds Gather{20};
    // A batch this large goes out without waiting for the rest of its time.
    std::size_t BatchBytes = 1u << 20;
    // Past this much waiting, the threads that log wait for the writer instead of piling up.
    std::size_t WaitingBytes = 8u << 20;
};

class LogWriter {
  public:
    explicit LogWriter(LogWriterOptions options = {});
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;
    // Writes everything handed over, then ends the writer's thread.
    ~LogWriter();

    // Queues one record for file; waits only while the bound on waiting records is reached.
    void HandOver(const std::string& file, std::string_view stamp, std::string_view text);
    // Returns once every record handed over before the call has been written or lost.
    void Flush();
    // Records lost so far because their batch could not be written.
    std::uint64_t LostRecords() const;

  private:
    struct FileBatch {
        std::string File;
        std::string Bytes;
        std::size_t Records = 0;
    };

    void Run();
    void Write(std::vector<FileBatch>& batch);

    const LogWriterOptions options_;
    WriteFailureWatch watch_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;      // the writer waits here for records, a flush or the stop
    std::condition_variable progress_;  // loggers and flushers wait here for the writer
    std::vector<FileBatch> waiting_;
    std::size_t waitingBytes_ = 0;
    std::chrono::steady_clock::time_point firstWaiting_;
    std::uint64_t handedOver_ = 0;
    std::uint64_t written_ = 0;  // how many of those handed over were written or lost
    std::uint64_t lost_ = 0;
    int flushesWaiting_ = 0;
    bool stopping_ = false;
    std::thread thread_;  // started with the first record
};

}  // namespace rad
