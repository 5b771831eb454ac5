/*
 * Checks the process-wide log from the outside: which levels reach which file, the exact bytes of
 * a record, the hand-over to a log server and what is said when records are lost. The tests share
 * the globals LogLevels and ProcessLog, the ini file beside the executable and the Logs folder, so
 * the fixture resets the first three around each test. A changed setting is followed by closing
 * and reopening the log, and text is then looked for through a LogCapture, on a loopback socket or
 * in the error stream.
 */
#include "logging/process_log.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "logging/win1251.h"
#include "platform/process.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace rad {
namespace {

const std::string IniFile = platform::ChangeExtension(platform::ExecutablePath(), ".ini");

// Each test starts with a fresh process log and no log-server setting.
class ProcessLogTest : public testing::Test {
protected:
    // The ini file goes before the log is opened, so a setting left by an aborted run cannot send
    // this test's records to a server.
    void SetUp() override {
        std::filesystem::remove(IniFile);
        CloseProcessLog();
        OpenProcessLog();
        savedLevels_ = LogLevels;
    }
    void TearDown() override {
        LogLevels = savedLevels_;
        CloseProcessLog();
        std::filesystem::remove(IniFile);
    }
    // An empty setting leaves the key without a value, which the tests expect to mean no log
    // server.
    void UseLogServer(const std::string& setting) {
        test::WriteFile(IniFile, "[Debug]\r\n" + ModuleFileName + "=" + setting + "\r\n");
        CloseProcessLog();
        OpenProcessLog();
    }

    test::LogCapture log_;

private:
    std::uint8_t savedLevels_ = 0;
};

TEST_F(ProcessLogTest, WritesOnlyEnabledLevelsToTheirFiles) {
    struct Case {
        const char* name;
        std::uint8_t levels;
        bool errorWritten, traceWritten, queueWritten;
    };
    // Bit n of the mask enables level n, so 1u << 1 lets only trace through, and 7 (1 + 2 + 4)
    // lets through all three.
    const Case cases[] = {
        {"errors only", 1u << 0, true, false, false},
        {"trace without errors", 1u << 1, false, true, false},
        {"queue only", 1u << 2, false, false, true},
        {"all three", 7, true, true, true},
        {"none", 0, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A capture for each case, because the same texts are written every time and an earlier
        // case's lines must not count.
        test::LogCapture capture;
        LogLevels = c.levels;
        WriteLog("error line", LevelError);
        WriteLog("trace line", LevelTrace);
        WriteLog("queue line", LevelQueue);
        EXPECT_EQ(capture.Contains("error line"), c.errorWritten);
        EXPECT_EQ(capture.Contains("trace line"), c.traceWritten);
        EXPECT_EQ(capture.Contains("queue line", "QUEUE"), c.queueWritten);
        EXPECT_FALSE(capture.Contains("queue line"));
    }
}

TEST_F(ProcessLogTest, LevelsAboveTwoAreNeverWritten) {
    // Bits 3 to 7 are set as well, so it is not a cleared bit that keeps level 3 out. Level 9 has
    // no bit in an eight-bit mask.
    LogLevels = 0xFF;
    WriteLog("level three", 3);
    WriteLog("level nine", 9);
    EXPECT_EQ(log_.Raw(), "");
    EXPECT_EQ(log_.Raw("QUEUE"), "");
}

TEST_F(ProcessLogTest, NamedLogIgnoresLevels) {
    LogLevels = 0;
    WriteLog("not written", LevelError);
    EXPECT_TRUE(WriteNamedLog("Service started", "service"));
    EXPECT_EQ(log_.Raw(), "");
    EXPECT_EQ(log_.Lines("service"), std::vector<std::string>{"Service started"});
}

TEST_F(ProcessLogTest, EmptyTextGivesTheStampAlone) {
    LogLevels = ErrorsOnly;
    WriteLog("", LevelError);
    const std::string raw = log_.Raw();
    // 12 characters of time, the space after it and the two of the line end: 12 + 1 + 2 = 15.
    ASSERT_EQ(raw.size(), 15u);
    EXPECT_EQ(raw.substr(12), " \r\n");
}

TEST_F(ProcessLogTest, RussianTextsReachTheFileAsWindows1251Bytes) {
    LogLevels = ErrorsOnly;
    // The literal is UTF-8 with two bytes a letter, and the file must hold one: the first letter
    // is D0 9E here and CE there.
    constexpr Win1251Text Message = u8"Ошибка создания";
    WriteLog(Message, LevelError);
    EXPECT_TRUE(log_.Raw().ends_with(" \xCE\xF8\xE8\xE1\xEA\xE0 \xF1\xEE\xE7\xE4\xE0\xED\xE8\xFF\r\n"));
}

TEST_F(ProcessLogTest, NoLogMeansNamedWritesReportFalse) {
    CloseProcessLog();
    EXPECT_FALSE(WriteNamedLog("nowhere", "service"));
    LogLevels = ErrorsOnly;
    // Unlike the named write above, a levelled write opens a closed log by itself.
    WriteLog("opens the log again", LevelError);
    EXPECT_NE(ProcessLog.load(), nullptr);
    EXPECT_TRUE(log_.Contains("opens the log again"));
}

// A UDP listener on loopback standing in for a log server.
class UdpListener {
public:
    UdpListener() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        // The port stays zero, so the system picks a free one at the bind and getsockname then
        // tells which.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~UdpListener() { ::close(fd_); }
    int Port() const { return port_; }
    // Takes one datagram a call. A timeout, an error and an empty datagram all give an empty
    // string.
    std::string Receive(int timeoutMs = 2000) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1) return {};
        // Larger than any UDP payload over IPv4, so a record is never cut short here.
        char buffer[65536];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(ProcessLogTest, LogServerTakesRecordsInsteadOfTheFiles) {
    UdpListener listener;
    UseLogServer("udp://127.0.0.1:" + std::to_string(listener.Port()));
    ASSERT_TRUE(ProcessLog.load()->HasLogServer());
    LogLevels = 7;
    WriteLog("to the server", LevelError);
    WriteLog("queued", LevelQueue);
    // Each record is a datagram of its own, expected in the order written. The priority 134 is
    // facility 16 * 8 + severity 6.
    const std::string first = listener.Receive();
    const std::string second = listener.Receive();
    // RFC 5424: <PRI>VERSION TIMESTAMP HOSTNAME APP-NAME PROCID MSGID SD MSG
    EXPECT_TRUE(std::regex_match(first, std::regex("<134>1 \\S+Z \\S+ logging_tests [0-9]+ - - to the server")))
        << first;
    EXPECT_TRUE(second.ends_with(" QUEUE - queued")) << second;
    EXPECT_EQ(log_.Raw(), "");
    EXPECT_EQ(log_.Raw("QUEUE"), "");
}

TEST_F(ProcessLogTest, RecordsGoToTheFilesWhenTheLogServerDeclinesOrIsAbsent) {
    LogLevels = ErrorsOnly;
    struct Case {
        const char* setting;
        bool libraryLoaded;
    };
    // HasLogServer does not promise delivery: it is true for the bad address and for the TCP port
    // too, yet their records must still end up in the file.
    const Case cases[] = {{"udp://not-an-address:5514", true}, {"", false}, {"tcp://127.0.0.1:1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        test::LogCapture capture;
        UseLogServer(c.setting);
        EXPECT_EQ(ProcessLog.load()->HasLogServer(), c.libraryLoaded);
        WriteLog("kept in the file", LevelError);
        EXPECT_TRUE(capture.Contains("kept in the file"));
    }
}

}  // namespace
}  // namespace rad

namespace rad {
namespace {

// Records that cannot be written are said outside the log once, and the loss is said again, with
// its count, once writing works: in the console's error stream and in the log itself.
TEST_F(ProcessLogTest, RecordsThatCannotBeWrittenAreSaidOutsideTheLogOnce) {
    LogLevels = ErrorsOnly;
    const std::filesystem::path logs = std::filesystem::path(platform::ExecutablePath()).parent_path() / "Logs";
    const std::filesystem::path aside = logs.string() + ".aside";
    WriteLog("before", LevelError);
    // Without this flush "before" could still be waiting when the folder is moved, and would be
    // lost with the others.
    FlushProcessLog();
    // A folder left by an aborted run would make the rename fail, as a directory cannot replace
    // one that is not empty.
    std::filesystem::remove_all(aside);
    std::filesystem::rename(logs, aside);
    // With a plain file in the folder's place no log file can be opened below it, whatever rights
    // the test runs with.
    test::WriteFile(logs.string(), "a file where the folder was");
    testing::internal::CaptureStderr();
    for (const char* text : {"lost 1", "lost 2", "lost 3"}) WriteLog(text, LevelError);
    // Makes the writer try the three records while the folder is still blocked; later they could
    // be written after all.
    FlushProcessLog();
    // The plain file has to go first, since a directory cannot be renamed over it.
    std::filesystem::remove(logs);
    std::filesystem::rename(aside, logs);
    WriteLog("after", LevelError);
    FlushProcessLog();
    const std::string said = testing::internal::GetCapturedStderr();

    // One line for the start of the loss and one for its end, though three records were lost.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
    EXPECT_NE(said.find("Log records cannot be written to "), std::string::npos) << said;
    EXPECT_NE(said.find("they are lost until writing works again"), std::string::npos) << said;
    EXPECT_NE(said.find("; 3 were lost"), std::string::npos) << said;
    const auto lines = log_.Lines();
    // Stops the test here if there are fewer lines, as size() - 3 is unsigned and would wrap
    // around.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "before");
    EXPECT_EQ(lines[lines.size() - 2], "after");
    // The notice follows "after", the record whose writing showed that the loss was over.
    EXPECT_TRUE(lines.back().starts_with("Log records are written again to ")) << lines.back();
}

}  // namespace
}  // namespace rad
