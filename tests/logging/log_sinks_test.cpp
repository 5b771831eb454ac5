/*
 * Holds the log to its exact bytes, names and files, from one composed record up to folders of
 * dated files. Record and name functions are checked on plain strings first; then FileLog and
 * HourFileLog write into a temporary folder and what lands on disk is read back. Flush comes
 * between the writes and any look at a file or at LostRecords. The sinks stamp and name by the
 * real clock, so their output is matched by shape, while formatting and pruning are handed a fixed
 * time.
 */
#include "logging/log_sinks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "logging/process_log.h"
#include "support/temp_dir.h"

namespace rad {
namespace {

using test::ReadFile;
using test::TempDir;

TEST(LogRecord, IsStampTextAndLineEndCutAtTheBufferSize) {
    const std::string stamp = "09:05:07.042 ";
    struct Case {
        const char* name;
        std::string stamp;
        std::size_t textBytes;
        std::size_t recordBytes;
        bool endsWithLineEnd;
    };
    // The stamp is 13 bytes and the line end 2, so a stamped record is its text plus 15. With 8192
    // - 15 bytes of text the whole would be 8192: the cut at 8191 takes the "\n" and leaves a bare
    // "\r", so the record no longer ends with a line end.
    const Case cases[] = {
        {"empty stamped", stamp, 0, 15, true},
        {"empty plain", "", 0, 2, true},
        {"exactly 8191", stamp, 8191 - 15, 8191, true},
        {"8192 loses one byte", stamp, 8192 - 15, 8191, false},
        {"9000 loses 809 bytes", stamp, 9000 - 15, 8191, false},
        {"plain 8191", "", 8189, 8191, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text(c.textBytes, 'x');
        const std::string record = ComposeRecord(c.stamp, text);
        EXPECT_EQ(record.size(), c.recordBytes);
        EXPECT_EQ(record.ends_with("\r\n"), c.endsWithLineEnd);
        EXPECT_TRUE(record.starts_with(c.stamp));
    }
    // The cut falls at the tail: of 9000 bytes the last 809 go, the line end and 807 bytes of
    // text, and nothing is put back to close the line.
    EXPECT_EQ(ComposeRecord(stamp, std::string(9000 - 15, 'x')),
              (stamp + std::string(9000, 'x')).substr(0, 8191));
}

TEST(LogRecord, StampIsHourMinuteSecondMillisecondAndBlank) {
    EXPECT_EQ(FormatStamp({2026, 12, 14, 9, 5, 7, 42}), "09:05:07.042 ");
    EXPECT_EQ(FormatStamp({2026, 12, 14, 23, 59, 59, 999}), "23:59:59.999 ");
}

TEST(LogRecord, KeepsEveryByteOfTheTextIncludingZero) {
    // The length is given because the constructor would otherwise stop at the zero byte: 5 bytes
    // up to the inner line end and 11 of "second line" make 16.
    const std::string text("a\0b\r\nsecond line", 16);
    EXPECT_EQ(ComposeRecord("", text), text + "\r\n");
}

TEST(NamePattern, ExpandsQuotedRunsAndDateElements) {
    const platform::LocalDateTime t{2026, 12, 14, 10, 7, 9, 0};
    EXPECT_EQ(ExpandNamePattern(ProcessLogPattern("/srv/", "srv.exe"), t),
              "/srv/Logs/2026_12_14/10_srv.exe.log");
    // Letters of the directory and module stay what they are inside the quotes.
    EXPECT_EQ(ExpandNamePattern(ProcessLogPattern("/MM/YYYY/", "HHDD"), t),
              "/MM/YYYY/Logs/2026_12_14/10_HHDD.log");
    // Outside quotes the letters are date elements, with NN for the minutes, MM being the month:
    // 10:07:09 gives 100709.
    EXPECT_EQ(ExpandNamePattern("YYYYMMDD\"-\"HHNNSS", t), "20261214-100709");
}

TEST(NamedFile, PutsThePrefixBeforeTheFilePart) {
    EXPECT_EQ(NamedFileName("/srv/Logs/2026_12_14/10_srv.exe.log", "QUEUE"),
              "/srv/Logs/2026_12_14/QUEUE_10_srv.exe.log");
    // An empty prefix adds no underscore either, so the name comes back unchanged.
    EXPECT_EQ(NamedFileName("/srv/Logs/2026_12_14/10_srv.exe.log", ""),
              "/srv/Logs/2026_12_14/10_srv.exe.log");
}

TEST(FileLog, AppendsStampedAndPlainRecords) {
    TempDir dir;
    const std::string file = dir.File("a.log");
    test::WriteFile(file, "existing\r\n");
    FileLog log(file);
    EXPECT_TRUE(log.WriteStamped("Service started"));
    EXPECT_TRUE(log.WritePlain("plain"));
    EXPECT_TRUE(log.WriteStamped(""));
    log.Flush();
    const std::string content = ReadFile(file);
    // The whole content must match, so the earlier line has to survive and nothing may follow. The
    // last record has empty text: 12 characters of stamp, the blank and the line end.
    EXPECT_TRUE(std::regex_match(
        content, std::regex("existing\r\n[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\.[0-9]{3} Service "
                            "started\r\nplain\r\n[0-9:.]{12} \r\n")))
        << content;
}

TEST(FileLog, NamedWritesGoBesideTheFileAndEmptyPrefixIsTheFileItself) {
    TempDir dir;
    FileLog log(dir.File("10_srv.log"));
    EXPECT_TRUE(log.WritePlainNamed("queued", "QUEUE"));
    EXPECT_TRUE(log.WriteStampedNamed("svc", "service"));
    EXPECT_TRUE(log.WritePlainNamed("own", ""));
    log.Flush();
    EXPECT_EQ(ReadFile(dir.File("QUEUE_10_srv.log")), "queued\r\n");
    EXPECT_TRUE(ReadFile(dir.File("service_10_srv.log")).ends_with(" svc\r\n"));
    EXPECT_EQ(ReadFile(dir.File("10_srv.log")), "own\r\n");
    EXPECT_EQ(log.GetFileName(), dir.File("10_srv.log"));
}

// FileLog makes no folders: both records are counted as lost and "nowhere" stays absent. Without a
// file name the write itself returns false.
TEST(FileLog, LosesRecordsInAMissingDirectoryAndRefusesThemWithoutAName) {
    TempDir dir;
    FileLog missing(dir.File("nowhere/a.log"));
    missing.WriteStamped("lost");
    missing.WritePlain("lost");
    missing.Flush();
    EXPECT_EQ(missing.LostRecords(), 2u);
    EXPECT_FALSE(std::filesystem::exists(dir.File("nowhere")));
    FileLog unnamed("");
    EXPECT_FALSE(unnamed.WritePlain("lost"));
}

TEST(FileLog, TwoThreadsWriteWholeRecords) {
    TempDir dir;
    FileLog log(dir.File("t.log"));
    constexpr int PerThread = 300;
    auto writer = [&log](char c) {
        for (int i = 0; i < PerThread; ++i) log.WritePlain(std::string(200, c));
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();
    log.Flush();
    const std::string content = ReadFile(dir.File("t.log"));
    // Each record is 200 letters and a line end, 202 bytes, so 600 records make 121200. An
    // assertion that stops the test, as the loop below steps through the content in strides of
    // 202.
    ASSERT_EQ(content.size(), 2u * PerThread * 202);
    for (std::size_t pos = 0; pos < content.size(); pos += 202) {
        // The threads' records may come in any order, but a stride mixing both letters would mean
        // one was written into another.
        const std::string record = content.substr(pos, 202);
        ASSERT_TRUE(record == std::string(200, 'a') + "\r\n" || record == std::string(200, 'b') + "\r\n");
    }
}

TEST(TimeSeparatedLog, CreatesTheDayDirectoryOnDemand) {
    TempDir dir;
    // Quotes keep the folder's own letters literal and open only around the date elements: at 10
    // o'clock on 14 December 2026 the name ends in Logs/2026_12_14/10_x.log.
    HourFileLog log("\"" + dir.Dir() + "Logs/\"YYYY\"_\"MM\"_\"DD\"/\"HH\"_x.log\"", 0, {.FoldersFrom = dir.Dir()});
    EXPECT_TRUE(log.WriteStamped("first"));
    log.Flush();
    const std::string name = log.GetFileName();
    EXPECT_TRUE(std::regex_match(name, std::regex(dir.Dir() + "Logs/[0-9]{4}_[0-9]{2}_[0-9]{2}/[0-9]{2}_x\\.log")))
        << name;
    EXPECT_TRUE(ReadFile(name).ends_with(" first\r\n"));
}

TEST(TimeSeparatedLog, LosesRecordsWhileTheDirectoryCannotBeMadeAndRecovers) {
    TempDir dir;
    // A plain file in the folder's place makes creating the folder below it fail even for root,
    // whom permissions would not stop.
    test::WriteFile(dir.File("blocker"), "a file where a directory should be");
    HourFileLog log("\"" + dir.Dir() + "blocker/\"YYYY\"/x.log\"", 0, {.FoldersFrom = dir.Dir()});
    log.WriteStamped("lost");
    log.Flush();
    EXPECT_EQ(log.LostRecords(), 1u);
    std::filesystem::remove(dir.File("blocker"));
    log.WriteStamped("kept");
    log.Flush();
    // The count is a running total: recovery neither resets it nor adds the kept record.
    EXPECT_EQ(log.LostRecords(), 1u);
    const std::string content = ReadFile(log.GetFileName());
    EXPECT_NE(content.find(" kept\r\n"), std::string::npos) << content;
    // The notice of the loss is written after the record that got through, so it closes the file.
    EXPECT_TRUE(content.ends_with("; 1 were lost\r\n")) << content;
}

}  // namespace
}  // namespace rad

namespace rad {
namespace {

// What a log reveals (who called whom) is not for every user of the machine.
TEST(TimeSeparatedLog, FilesAndFoldersAreNotForTheWorld) {
    test::TempDir dir;
    const std::string pattern = "\"" + dir.Path().string() + "/Logs/\"YYYY\"/\"HH\".log\"";
    HourFileLog log(pattern, 0, {.FoldersFrom = dir.Dir()});
    ASSERT_TRUE(log.WriteStamped("x"));
    log.Flush();
    const std::filesystem::path file = log.GetFileName();
    const auto fileMode = std::filesystem::status(file).permissions();
    const auto folderMode = std::filesystem::status(file.parent_path()).permissions();
    using std::filesystem::perms;
    EXPECT_EQ(fileMode & perms::others_all, perms::none);
    // The group is denied writing alone; whether it may read is left open here.
    EXPECT_EQ(fileMode & perms::group_write, perms::none);
    EXPECT_EQ(folderMode & perms::others_all, perms::none);
    EXPECT_EQ(folderMode & perms::group_write, perms::none);
}

TEST(TimeSeparatedLog, RetentionRemovesOnlyDateFoldersOlderThanTheSetting) {
    test::TempDir dir;
    const std::string logs = dir.Path().string() + "/Logs";
    const char* folders[] = {"2026_12_16", "2026_12_09", "2026_12_08", "2026_11_30", "2025_12_31",
                             "2026_13_01", "archive",    "2026_12_1",  "2026_12_01x"};
    for (const char* name : folders) std::filesystem::create_directories(logs + "/" + name);
    PruneDateFolders(logs, 0, {2026, 12, 16, 10, 0, 0, 0});  // 0 keeps everything
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(logs), {}), 9);
    // Seven days back from the 16th is the 9th, which stays; the 8th is the first to go. Names
    // that are no date in the exact form, such as month 13, a one-digit day or a trailing letter,
    // are left alone however old they look.
    PruneDateFolders(logs, 7, {2026, 12, 16, 10, 0, 0, 0});
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(logs)) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"2026_12_16", "2026_12_09", "2026_13_01", "archive", "2026_12_1",
                                           "2026_12_01x"}));
}

}  // namespace
}  // namespace rad
