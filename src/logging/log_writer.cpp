/*
 * Gathers records in memory, one run of bytes per file, and appends them on one background thread.
 * HandOver adds a record and wakes that thread; Run swaps the gathered batches out under mutex_
 * and writes them with the mutex free. Flush waits until written_ reaches the handedOver_ count it
 * saw. wake_ calls the writer thread, progress_ the loggers and flushes that wait for it. A batch
 * that cannot be written counts as lost and is not tried again.
 */
#include "logging/log_writer.h"

#include <algorithm>

#include "logging/log_sinks.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"

namespace rad {
namespace {

constexpr std::string_view LineEnd = "\r\n";

// One open, one seek to the end, one write and one close: the file holds all of bytes or none.
bool AppendToFile(const std::string& file, std::string_view bytes, const std::string& foldersFrom,
                  platform::PathRefusal* refused = nullptr) {
    platform::AppendFile out;
    const bool written = out.Open(file, foldersFrom) && out.SeekToEnd() && out.Write(bytes);
    if (refused != nullptr) *refused = out.Refused();
    return written;
}

}  // namespace

void AppendRecord(std::string& out, std::string_view stamp, std::string_view text) {
    // out may already hold earlier records, so the limit is counted from here. With a stamp of 13
    // bytes and a text of 8177, one byte is left and only the CR goes in.
    const std::size_t start = out.size();
    out.append(stamp.substr(0, MaxRecordBytes));
    const std::size_t room = MaxRecordBytes - (out.size() - start);
    out.append(text.substr(0, room));
    out.append(LineEnd.substr(0, MaxRecordBytes - (out.size() - start)));
}

LogWriter::LogWriter(LogWriterOptions options)
    : options_(std::move(options)), watch_([this](std::string_view line) {
          if (options_.Report) options_.Report(line);
      }) {}

LogWriter::~LogWriter() {
    {
        // Set under the mutex, so the writer thread cannot miss it between testing its condition
        // and going to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    // Nothing is handed over once destruction began; whatever raced in before is written here.
    if (!waiting_.empty()) Write(waiting_);
}

void LogWriter::HandOver(const std::string& file, std::string_view stamp, std::string_view text) {
    std::unique_lock lock(mutex_);
    // The thread starts with the first record, so a log that is never written to has none.
    if (!thread_.joinable() && !stopping_) thread_ = platform::StartBackgroundThread([this] { Run(); });
    // Holds loggers back while the disk is slower than they are. The bound is tested before the
    // record is added, so the total may pass it by that record.
    progress_.wait(lock, [this] { return waitingBytes_ < options_.WaitingBytes || stopping_; });
    const bool first = waiting_.empty();
    // The gathering time runs from the oldest waiting record, so a steady flow cannot put the
    // write off.
    if (first) firstWaiting_ = std::chrono::steady_clock::now();
    auto batch = std::find_if(waiting_.begin(), waiting_.end(),
                              [&](const FileBatch& b) { return b.File == file; });
    if (batch == waiting_.end()) batch = waiting_.insert(waiting_.end(), FileBatch{file, {}, 0});
    const std::size_t before = batch->Bytes.size();
    AppendRecord(batch->Bytes, stamp, text);
    ++batch->Records;
    // Counts what was really added, as AppendRecord may have cut the record.
    waitingBytes_ += batch->Bytes.size() - before;
    ++handedOver_;
    const bool full = waitingBytes_ >= options_.BatchBytes;
    lock.unlock();
    // For records in between, the writer is already in its timed wait and would only go back to
    // it.
    if (first || full) wake_.notify_one();
}

void LogWriter::Flush() {
    std::unique_lock lock(mutex_);
    // Fixed at entry, so records handed over later do not prolong the wait. Lost records count as
    // written here, or a failing disk would block it for good.
    const std::uint64_t target = handedOver_;
    if (written_ >= target || !thread_.joinable()) return;
    ++flushesWaiting_;
    wake_.notify_one();
    progress_.wait(lock, [&] { return written_ >= target; });
    --flushesWaiting_;
}

std::uint64_t LogWriter::LostRecords() const {
    std::lock_guard lock(mutex_);
    return lost_;
}

void LogWriter::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return !waiting_.empty() || stopping_; });
        // Reached with nothing waiting only when stopping, so the thread writes out what is left
        // before it ends.
        if (waiting_.empty()) return;
        wake_.wait_until(lock, firstWaiting_ + options_.Gather, [this] {
            return stopping_ || flushesWaiting_ > 0 || waitingBytes_ >= options_.BatchBytes;
        });
        std::vector<FileBatch> batch;
        batch.swap(waiting_);
        waitingBytes_ = 0;
        // Taken in the same locked step as the swap: every record up to this count is in this
        // batch or an earlier one.
        const std::uint64_t upTo = handedOver_;
        lock.unlock();
        progress_.notify_all();  // loggers held at the bound go on while this batch is written
        Write(batch);
        lock.lock();
        written_ = upTo;
        progress_.notify_all();
    }
}

// Must be called without mutex_ held, because it locks it to count losses.
void LogWriter::Write(std::vector<FileBatch>& batch) {
    for (FileBatch& b : batch) {
        platform::PathRefusal refused;
        const bool written = AppendToFile(b.File, b.Bytes, options_.FoldersFrom, &refused);
        if (!written) {
            std::lock_guard lock(mutex_);
            lost_ += b.Records;
        }
        const std::string line = watch_.Record(written, b.File, b.Records, RefusalLine(refused));
        if (line.empty()) continue;
        // The loss is told in the file that lost the records, once it takes records again.
        std::string record;
        AppendRecord(record, FormatStamp(platform::LocalNow()), line);
        // This notice is no logger's record, so it enters neither handedOver_ nor lost_.
        AppendToFile(b.File, record, options_.FoldersFrom);
    }
}

}  // namespace rad
