#include "logging/log_writer.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "logging/log_sinks.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace rad {
namespace {

using test::ReadFile;
using test::TempDir;

std::vector<std::string> Lines(const std::string& content) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < content.size()) {
        const std::size_t end = content.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(content.substr(pos) + "<torn>");
            break;
        }
        lines.push_back(content.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// Records "t<thread> <seq> x..." (seq % 200 x's, a stamp in front or not): each whole, and each
// thread's numbers in order from 0 without a gap. The count of records found per thread.
std::map<int, long> CheckNumberedRecords(const std::string& content) {
    std::map<int, long> next;
    for (std::string line : Lines(content)) {
        if (line.size() > 13 && line[2] == ':' && line[12] == ' ') line.erase(0, 13);
        int thread = -1;
        long seq = -1;
        int used = 0;
        if (std::sscanf(line.c_str(), "t%d %ld %n", &thread, &seq, &used) != 2 || used == 0 ||
            line[static_cast<std::size_t>(used) - 1] != ' ' ||
            line.substr(static_cast<std::size_t>(used)) !=
                std::string(static_cast<std::size_t>(seq % 200), 'x')) {
            ADD_FAILURE() << "not a whole record: " << line.substr(0, 80);
            continue;
        }
        EXPECT_EQ(seq, next[thread]) << "thread " << thread;
        next[thread] = seq + 1;
    }
    return next;
}

std::string Numbered(int thread, long seq) {
    return "t" + std::to_string(thread) + " " + std::to_string(seq) + " " +
           std::string(static_cast<std::size_t>(seq % 200), 'x');
}

// Small bounds, so the batches are many and the threads meet the bound on waiting records.
TEST(LogWriter, RecordsOfManyThreadsAreWholeAndInTheOrderEachHandedThemOver) {
    TempDir dir;
    LogWriterOptions small;
    small.BatchBytes = 16 * 1024;
    small.WaitingBytes = 64 * 1024;
    FileLog log(dir.File("t.log"), small);
    constexpr int Threads = 8;
    constexpr long PerThread = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&log, t] {
            for (long seq = 0; seq < PerThread; ++seq) log.WriteStamped(Numbered(t, seq));
        });
    }
    for (auto& thread : threads) thread.join();
    log.Flush();
    const auto counts = CheckNumberedRecords(ReadFile(dir.File("t.log")));
    ASSERT_EQ(counts.size(), static_cast<std::size_t>(Threads));
    for (const auto& [thread, count] : counts) EXPECT_EQ(count, PerThread) << "thread " << thread;
    EXPECT_EQ(log.LostRecords(), 0u);
}

TEST(LogWriter, AFileDeletedOrMovedAwayBetweenBatchesIsCreatedAgain) {
    TempDir dir;
    const std::string file = dir.File("t.log");
    FileLog log(file);
    log.WritePlain("first");
    log.Flush();
    std::filesystem::remove(file);
    log.WritePlain("after the delete");
    log.Flush();
    EXPECT_EQ(ReadFile(file), "after the delete\r\n");
    std::filesystem::rename(file, dir.File("moved.log"));
    log.WritePlain("after the move");
    log.Flush();
    EXPECT_EQ(ReadFile(file), "after the move\r\n");
    EXPECT_EQ(ReadFile(dir.File("moved.log")), "after the delete\r\n");
}

TEST(LogWriter, AStopRightAfterTheRecordsFindsThemAllOnDisk) {
    TempDir dir;
    {
        FileLog log(dir.File("t.log"));
        for (long seq = 0; seq < 10'000; ++seq) log.WritePlain(Numbered(0, seq));
    }
    EXPECT_EQ(CheckNumberedRecords(ReadFile(dir.File("t.log")))[0], 10'000);
}

// Nobody flushes: the writer gets to the record by itself.
TEST(LogWriter, WritesWithoutBeingAsked) {
    TempDir dir;
    FileLog log(dir.File("t.log"));
    log.WritePlain("on its own");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ReadFile(dir.File("t.log")).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ReadFile(dir.File("t.log")), "on its own\r\n");
}

// The file of a second is chosen when its records are handed over, not when they are written, so
// each record is in the file its stamp names even when the writer gets to it seconds later.
TEST(LogWriter, ARecordGoesToTheFileOfTheTimeItWasHandedOver) {
    TempDir dir;
    LogWriterOptions late;
    late.Gather = std::chrono::seconds(3);
    HourFileLog log("\"" + dir.Dir() + "\"HH\"-\"NN\"-\"SS\".log\"", 0, late);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    for (int i = 0; i < 100'000 && std::chrono::steady_clock::now() < end; ++i) {
        log.WriteStamped("record");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    log.Flush();
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        const std::string name = entry.path().filename().string();  // HH-NN-SS.log
        if (!entry.path().string().ends_with(".log")) continue;
        ++files;
        const std::string second =
            name.substr(0, 2) + ":" + name.substr(3, 2) + ":" + name.substr(6, 2) + ".";
        for (const std::string& line : Lines(ReadFile(entry.path()))) {
            EXPECT_TRUE(line.starts_with(second)) << name << ": " << line;
        }
    }
    EXPECT_GE(files, 2);
}

// Killed while four threads log as fast as they can: what reached the file is whole records, each
// thread's from its first without a gap. Only the very end may be the start of one record: Linux
// cuts short a write it is copying when the process is killed, at a page, whatever size the write.
TEST(LogWriter, AKillUnderLoadLeavesWholeRecordsWithoutAGap) {
    TempDir dir;
    const std::string file = dir.File("flood.log");
    test::ChildProcess child(LOG_WRITER_CHILD, {"flood", file}, dir.Dir());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline &&
           (!std::filesystem::exists(file) || std::filesystem::file_size(file) < 1024 * 1024)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    child.Signal(SIGKILL);
    ASSERT_TRUE(child.Wait(5000).has_value());
    std::string content = ReadFile(file);
    const std::size_t end = content.rfind("\r\n");
    ASSERT_NE(end, std::string::npos);
    const std::string cut = content.substr(end + 2);
    EXPECT_LT(cut.size(), 13u + 200 + 20) << "more than one record's start after the last whole one";
    content.resize(end + 2);
    EXPECT_EQ(CheckNumberedRecords(content).size(), 4u);
}

// One loss, one pair of lines: a file that takes records while another still loses them (the
// small queue lines on a full disk) ends nothing; the loss ends when every file that lost
// records takes them again, or when one that lost them gets no records any more.
TEST(WriteFailureWatch, SaysALossOnceAndItsEndOnceEveryFileThatLostRecordsTakesThemAgain) {
    std::vector<std::string> said;
    WriteFailureWatch watch([&said](std::string_view line) { said.emplace_back(line); });
    const auto start = WriteFailureWatch::Clock::now();
    const std::string cannot = ": they are lost until writing works again";
    struct Step {
        bool written;
        const char* target;
        int records;
        int minute;  // since the start
        const char* refusal;
        std::vector<std::string> says;
    };
    const Step steps[] = {
        {true, "10.log", 5, 0, "", {}},
        {false, "10.log", 40, 0, "", {"Log records cannot be written to 10.log" + cannot}},
        {true, "QUEUE_10.log", 1, 0, "", {}},
        {false, "10.log", 40, 1, "", {}},
        {false, "QUEUE_10.log", 1, 1, "", {}},
        {true, "QUEUE_10.log", 1, 2, "", {}},
        {true, "10.log", 40, 2, "", {"Log records are written again to 10.log; 81 were lost"}},
        {true, "QUEUE_10.log", 1, 2, "", {}},
        // The hour ends while its file loses records; the next hour's are written.
        {false, "10.log", 40, 3, "", {"Log records cannot be written to 10.log" + cannot}},
        {true, "11.log", 40, 4, "", {}},
        {true, "11.log", 40, 8, "", {"Log records are written again to 11.log; 40 were lost"}},
        // A refusal is said instead of the plain loss, once; another one is said too.
        {false, "11.log", 2, 9, "refused a", {"refused a"}},
        {false, "11.log", 2, 9, "refused a", {}},
        {false, "QUEUE_11.log", 1, 9, "refused b", {"refused b"}},
        {false, "QUEUE_11.log", 1, 9, "", {}},
        {true, "QUEUE_11.log", 1, 10, "", {}},
        {true, "11.log", 1, 10, "", {"Log records are written again to 11.log; 6 were lost"}},
        {false, "11.log", 2, 11, "refused a", {"refused a"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.written ? "written " : "lost ") + step.target + " at minute " +
                     std::to_string(step.minute));
        said.clear();
        const std::string line = watch.Record(step.written, step.target, static_cast<std::uint64_t>(step.records),
                                              step.refusal, start + std::chrono::minutes(step.minute));
        EXPECT_EQ(said, step.says);
        EXPECT_EQ(line, step.written && !step.says.empty() ? step.says.back() : std::string());
    }
}

// A full disk costs the batches it cannot take, said once, and logging resumes with space: on a
// small file system of a mount namespace of its own, where the system lets a user make one.
TEST(LogWriter, AFullDiskCostsRecordsSaidOnceAndLoggingResumes) {
    if (!std::filesystem::exists("/usr/bin/unshare")) GTEST_SKIP() << "no unshare here";
    TempDir dir;
    const std::string disk = dir.File("disk");
    std::filesystem::create_directory(disk);
    test::ChildProcess child(
        "/usr/bin/unshare",
        {"-rm", "/bin/sh", "-c",
         "mount -t tmpfs -o size=256k tmpfs \"$0\" || exit 77; exec \"$1\" full-disk \"$0\"", disk,
         LOG_WRITER_CHILD},
        dir.Dir());
    const auto code = child.Wait(60'000);
    ASSERT_TRUE(code.has_value());
    if (*code == 77 || child.Output().starts_with("unshare:")) {
        GTEST_SKIP() << "no mount namespace for a user here: " << child.Output();
    }
    EXPECT_EQ(*code, 0) << child.Output();
}

}  // namespace
}  // namespace rad
