// A backup of the embedded billing database asked of the running service while a NAS's accounting
// is recorded, and read back with Firebird's own tools.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "host/host_fixture.h"

namespace rad::test {
namespace {

// The pace of the NAS's accounting, and how many it sends in all.
constexpr int RequestsPerSecond = 200;
constexpr int RequestCount = 800;
// After this many, the backup is asked.
constexpr int AskedAfter = 300;

struct Ran {
    int status = -1;
    std::string output;
};

Ran RunShell(const std::string& command) {
    Ran ran;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return ran;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) ran.output.append(buffer, n);
    const int status = ::pclose(pipe);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

bool HaveFirebirdTools() {
    return RunShell("command -v gbak && command -v gfix && command -v isql-fb").status == 0;
}

// A NAS recording Starts at a steady pace from one socket; the Acct-Session-Ids answered so far.
class PacedAccounting {
public:
    explicit PacedAccounting(std::uint16_t port)
        : sender_([this, port] { Send(port); }), receiver_([this] { Receive(); }) {}
    // Answers are taken until it goes.
    ~PacedAccounting() {
        done_ = true;
        sender_.join();
        receiver_.join();
    }
    std::set<std::string> Answered() {
        std::lock_guard guard(lock_);
        return answered_;
    }
    int Sent() const { return sent_; }

private:
    static std::string SessionOf(int i) { return "backup-" + std::to_string(i); }

    void Send(std::uint16_t port) {
        Md5Context md5;
        const auto began = std::chrono::steady_clock::now();
        for (int i = 0; i < RequestCount && !done_; ++i) {
            PacketWriter start(CodeAccountingRequest, static_cast<std::uint8_t>(i), {});
            start.AddInteger(AttrAcctStatusType, 1)
                .AddText(AttrAcctSessionId, SessionOf(i))
                .AddAddress(AttrNasIpAddress, "127.0.0.1");
            Bytes packet = start.Take();
            SignAccountingRequest(md5, packet, "s3cret");
            {
                std::lock_guard guard(lock_);
                inFlight_[static_cast<std::uint8_t>(i)] = i;
            }
            nas_.Send(packet, port);
            sent_ = i + 1;
            std::this_thread::sleep_until(began + std::chrono::microseconds(1000000LL * (i + 1) / RequestsPerSecond));
        }
    }

    void Receive() {
        while (!done_) {
            const auto reply = nas_.Receive(100);
            if (!reply || reply->size() < 20 || (*reply)[0] != CodeAccountingResponse) continue;
            std::lock_guard guard(lock_);
            if (const auto sent = inFlight_.find((*reply)[1]); sent != inFlight_.end()) {
                answered_.insert(SessionOf(sent->second));
            }
        }
    }

    UdpClient nas_;
    std::atomic<bool> done_{false};
    std::atomic<int> sent_{0};
    std::mutex lock_;
    std::map<std::uint8_t, int> inFlight_;
    std::set<std::string> answered_;
    std::thread sender_;
    std::thread receiver_;
};

class BackupTest : public HostTest {
protected:
    std::unique_ptr<ChildProcess> StartService(NotifySocket& notify) {
        auto service = Start({"instance", "0"}, {{"NOTIFY_SOCKET", dir_.File("notify.sock")}});
        EXPECT_EQ(notify.Receive(), "STATUS=Starting");
        EXPECT_EQ(notify.Receive(), "READY=1\nSTATUS=Running");
        return service;
    }
    // The first error log line that begins so, within ten seconds; empty when none came.
    std::string ComesToSay(const std::string& begin) const {
        for (int wait = 0; wait < 200; ++wait) {
            for (const auto& line : LogCapture(executable_).Lines()) {
                if (line.rfind(begin, 0) == 0) return line;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }
};

TEST_F(BackupTest, ABackupTakenUnderLoadRestoresCleanWithEveryAcknowledgedRequest) {
    if (!HaveFirebirdTools()) GTEST_SKIP() << "gbak, gfix or isql-fb missing: apt-get install firebird3.0-utils";
    BillingDatabase db;
    const Ports ports = WriteSettings(db.Path());
    ASSERT_EQ(Command({"install"}).size(), 1u);
    NotifySocket notify(dir_.File("notify.sock"));
    auto service = StartService(notify);

    std::set<std::string> before;
    int sent = 0;
    std::string done;
    {
        PacedAccounting nas(ports.Accounting);
        ASSERT_TRUE(WaitUntil([&] { return nas.Sent() >= AskedAfter; }, 20000));
        // Answers still on their way when the backup is asked are no part of what it must hold: the
        // acknowledged are counted once they came, however slow the disk is.
        EXPECT_TRUE(WaitUntil([&] { return nas.Answered().size() >= static_cast<std::size_t>(AskedAfter * 9 / 10); }, 10000));
        before = nas.Answered();
        service->Signal(SIGUSR1);
        done = ComesToSay("Backup of database section [DB] done: ");
        ASSERT_TRUE(WaitUntil([&] { return nas.Sent() == RequestCount; }, 20000));
        sent = nas.Sent();
        // The lanes served on while the backup ran.
        EXPECT_TRUE(WaitUntil([&] { return nas.Answered().size() >= static_cast<std::size_t>(RequestCount * 99 / 100); }, 10000))
            << nas.Answered().size() << " of " << sent << " answered";
    }
    ASSERT_FALSE(done.empty()) << LogCapture(executable_).Raw();
    EXPECT_TRUE(ServiceLogHas("Backup asked by the service manager"));
    service->Signal(SIGTERM);
    EXPECT_EQ(service->Wait(20000), 0);

    // "... done: FILE, N bytes in S s", the file beside the database and whole: no part is left.
    const std::string folder = db.Directory() + "/Backups/";
    const std::string file = done.substr(done.find(": ") + 2, done.rfind(", ") - done.find(": ") - 2);
    EXPECT_EQ(file.rfind(folder + "DB_", 0), 0u) << file;
    EXPECT_EQ(file.substr(file.size() - 4), ".fbk");
    ASSERT_TRUE(fs::exists(file)) << done;
    EXPECT_NE(done.find(", " + std::to_string(fs::file_size(file)) + " bytes in "), std::string::npos) << done;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    // The billing data: the server's group may read it, nobody else, whatever the umask was.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(fs::perms::none, fs::status(folder).permissions() & fs::perms::others_all);

    const std::string restored = dir_.File("restored.fdb");
    const Ran restore = RunShell("gbak -c -user SYSDBA " + file + " " + restored);
    ASSERT_EQ(restore.status, 0) << restore.output;
    const Ran validation = RunShell("gfix -v -full -user SYSDBA " + restored);
    EXPECT_EQ(validation.status, 0) << validation.output;
    EXPECT_EQ(validation.output, "");
    WriteFile(dir_.File("ids.sql"), "SET HEADING OFF;\nSELECT ACCT_SESSION_ID FROM CALL_RECORDS;\n");
    const Ran ids = RunShell("isql-fb -q -user SYSDBA " + restored + " -i " + dir_.File("ids.sql"));
    ASSERT_EQ(ids.status, 0) << ids.output;
    std::set<std::string> kept;
    for (std::string line : Split(ids.output)) {
        line.erase(line.find_last_not_of(" \r") + 1);
        if (!line.empty()) kept.insert(line);
    }
    std::vector<std::string> missing;
    for (const auto& id : before) {
        if (kept.count(id) == 0) missing.push_back(id);
    }
    EXPECT_TRUE(missing.empty()) << missing.size() << " acknowledged before the backup are not in it, the first "
                                 << missing.front();
    // One snapshot: nothing but what was sent.
    EXPECT_LE(kept.size(), static_cast<std::size_t>(sent));
}

// What keeps a backup from being taken is one line, and the server serves on; a database on a
// Firebird server is left to that server's own gbak.
TEST_F(BackupTest, WhatCannotBeBackedUpIsSaidAndTheServerServesOn) {
    BillingDatabase db;
    const std::string folder = db.Directory() + "/Backups";
    const std::string open = dir_.File("open");  // a folder anyone may write to
    struct Case {
        const char* name;
        std::string more;  // the database section's further lines
        std::function<void()> plant;  // what is where the Backups folder goes
        std::vector<std::string> says;
    };
    const auto refused = [&](const std::string& why) {
        return "Backup of database section [DB] refused: its folder " + folder + why + "; nothing is written";
    };
    const Case cases[] = {
        {"a plain file", "", [&] { WriteFile(folder, ""); }, {refused(" is no folder")}},
        {"a link to a folder anyone may write to", "",
         [&] {
             fs::create_directories(open);
             fs::permissions(open, fs::perms::all);
             fs::create_directory_symlink(open, folder);
         },
         {refused(" is a link")}},
        {"a folder others may write to", "",
         [&] {
             fs::create_directories(folder);
             fs::permissions(folder, fs::perms::all);
         },
         {refused(" may be written by its group or by other users")}},
        {"a database on a Firebird server",
         "SERVER=127.0.0.1/1\n",
         [] {},
         {"Backup: database section [DB] is on a Firebird server, not backed up here (back it up with gbak "
          "against that server)",
          "Backup asked, but no database section is embedded: nothing backed up"}},
    };
    ASSERT_EQ(Command({"install"}).size(), 1u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint16_t access = WriteSettings(db.Path(), "", c.more).Access;
        c.plant();
        NotifySocket notify(dir_.File("notify.sock"));
        auto service = StartService(notify);
        service->Signal(SIGUSR1);
        for (const auto& line : c.says) EXPECT_EQ(ComesToSay(line), line);
        UdpClient client;
        EXPECT_TRUE(AskUntilAnswered(client, StatusServer(1), access).has_value());
        service->Signal(SIGTERM);
        EXPECT_EQ(service->Wait(20000), 0);
        // Nothing was written through what was planted.
        EXPECT_TRUE(!fs::exists(open) || fs::is_empty(open));
        fs::remove_all(folder);
        fs::remove_all(open);
        fs::remove(dir_.File("notify.sock"));
        fs::remove_all(dir_.File("Logs"));
    }
}

// The command asks the service manager to signal the running service's main process, and writes
// no log files (run as root, they would be root's).
TEST_F(BackupTest, TheBackupCommandAsksTheRunningServiceThroughTheManager) {
    WriteSettings(dir_.File("absent.fdb"));
    EXPECT_EQ(Command({"backup"}, 1), (std::vector<std::string>{"\"KALM Radius Automatic sevice\" is not installed"}));
    ASSERT_EQ(Command({"install"}).size(), 1u);
    WriteFile(dir_.File("state"), "inactive\n");
    EXPECT_EQ(Command({"backup"}, 1), (std::vector<std::string>{"Backup - FAIL \"Service is not running\""}));
    WriteFile(dir_.File("state"), "active\n");
    EXPECT_EQ(Command({"backup"}), (std::vector<std::string>{"Backup asked of the running service - OK: its log says "
                                                             "where the backup goes and when it ends"}));
    EXPECT_NE(StandInCalls().find("kill --kill-who=main --signal=SIGUSR1 Radius_Automatic_Sevice.service\n"),
              std::string::npos)
        << StandInCalls();
    fs::remove_all(dir_.File("Logs"));
    Command({"backup"});
    EXPECT_FALSE(fs::exists(dir_.File("Logs")));
}

}  // namespace
}  // namespace rad::test
