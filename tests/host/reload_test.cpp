// The service's signals and its reload, against the executable under a stand-in service manager.
#include "host/host_fixture.h"

#include <chrono>
#include <thread>

namespace rad::test {
namespace {

class ReloadTest : public HostTest {
protected:
    // Whether a Status-Server signed with secret is answered now, on the first try.
    static bool Answered(std::uint16_t port, const std::string& secret, std::uint8_t identifier) {
        UdpClient client;
        client.Send(StatusServer(identifier, secret), port);
        return client.Receive(2000).has_value();
    }

    // Started under the stand-in manager (installed already) and running: its READY=1 received
    // on notify, the socket of that name.
    std::unique_ptr<ChildProcess> StartService(NotifySocket& notify, const std::string& socket) {
        auto service = Start({"instance", "0"}, {{"NOTIFY_SOCKET", dir_.File(socket)}});
        EXPECT_EQ(notify.Receive(), "STATUS=Starting");
        EXPECT_EQ(notify.Receive(), "READY=1\nSTATUS=Running");
        return service;
    }

    bool ErrorLogHas(const std::string& line) const { return LogCapture(executable_).Contains(line); }
    // Whether the error log comes to hold the text within five seconds.
    bool ErrorLogComesToSay(const std::string& text) const {
        for (int wait = 0; wait < 100; ++wait) {
            if (LogCapture(executable_).Raw().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

TEST_F(ReloadTest, TermAndIntStopTheServiceAndHupLeavesItServing) {
    struct Case {
        int signal;
        bool stops;
    };
    const Case cases[] = {{SIGTERM, true}, {SIGINT, true}, {SIGHUP, false}};
    BillingDatabase db;
    ASSERT_EQ(Command({"install"}).size(), 1u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        const std::uint16_t access = WriteSettings(db.Path()).Access;
        const std::string socket = "notify-" + std::to_string(c.signal) + ".sock";
        NotifySocket notify(dir_.File(socket));
        auto service = StartService(notify, socket);
        service->Signal(c.signal);
        if (c.stops) {
            EXPECT_EQ(notify.Receive(), "STOPPING=1\nSTATUS=Stopping");
            EXPECT_EQ(service->Wait(20000), 0);
            continue;
        }
        // A reload of the same sound settings: the server stops and is back on its ports.
        EXPECT_TRUE(ErrorLogComesToSay("Settings reload applied"));
        EXPECT_TRUE(Answered(access, "s3cret", 1));
        EXPECT_TRUE(ServiceLogHas("Settings reload asked by the service manager"));
        service->Signal(SIGTERM);
        EXPECT_EQ(service->Wait(20000), 0);
    }
}

// A bad edit leaves the running server as it is, with the reason in the log; a sound one is
// applied: the NAS's new secret is the one its requests are answered with.
TEST_F(ReloadTest, ABadEditIsRefusedAndAGoodOneApplied) {
    BillingDatabase db;
    const Ports ports = WriteSettings(db.Path());
    ASSERT_EQ(Command({"install"}).size(), 1u);
    NotifySocket notify(dir_.File("notify.sock"));
    auto service = StartService(notify, "notify.sock");
    ASSERT_TRUE(Answered(ports.Access, "s3cret", 1));

    const std::string ini = dir_.File("Radius.ini");
    const std::string sound = ReadFile(ini);
    const std::string port = "AccessPort=" + std::to_string(ports.Access);
    std::string bad = sound;
    bad.replace(bad.find(port), port.size(), "AccessPort=70000");
    WriteFile(ini, bad);
    service->Signal(SIGHUP);
    EXPECT_TRUE(ErrorLogComesToSay("Settings reload refused: " + ini));
    // What `systemctl status` shows the operator who asked.
    EXPECT_EQ(notify.Receive(),
              "STATUS=Running; Settings reload refused: " + ini + " has 1 error(s), see the error log");
    EXPECT_TRUE(Answered(ports.Access, "s3cret", 2));  // never down

    std::string renewed = sound;
    renewed.replace(renewed.find("SharedSecret=s3cret"), std::string("SharedSecret=s3cret").size(), "SharedSecret=n3w");
    WriteFile(ini, renewed);
    service->Signal(SIGHUP);
    bool applied = false;
    for (int attempt = 0; attempt < 50 && !applied; ++attempt) applied = Answered(ports.Access, "n3w", 3);
    EXPECT_TRUE(applied);
    EXPECT_TRUE(ErrorLogHas("Settings reload applied"));
    EXPECT_EQ(notify.Receive(), "STATUS=Running");
    EXPECT_FALSE(Answered(ports.Access, "s3cret", 4));

    service->Signal(SIGTERM);
    EXPECT_EQ(service->Wait(20000), 0);
}

// What systemctl reload runs: the reload command signals the service and waits for its word, so
// a refused reload fails it, with the reason on its output (the journal), and an applied one
// succeeds only once applied.
TEST_F(ReloadTest, TheReloadCommandSaysWhetherTheSettingsWereApplied) {
    BillingDatabase db;
    const Ports ports = WriteSettings(db.Path());
    ASSERT_EQ(Command({"install"}).size(), 1u);
    WriteFile(dir_.File("state"), "active\n");  // as the stand-in manager says of a running service
    fs::create_directories(dir_.File("run"));
    const std::map<std::string, std::string> runtime = {{"RUNTIME_DIRECTORY", dir_.File("run")}};
    NotifySocket notify(dir_.File("notify.sock"));
    auto environment = runtime;
    environment.emplace("NOTIFY_SOCKET", dir_.File("notify.sock"));
    auto service = Start({"instance", "0"}, environment);
    EXPECT_EQ(notify.Receive(), "STATUS=Starting");
    EXPECT_EQ(notify.Receive(), "READY=1\nSTATUS=Running");
    const std::string pid = std::to_string(service->Pid());
    const auto reload = [&](int status) {
        auto command = Start({"reload", pid}, runtime);
        EXPECT_EQ(command->Wait(40000), status);
        return command->Output();
    };

    const std::string ini = dir_.File("Radius.ini");
    const std::string sound = ReadFile(ini);
    const std::string port = "AccessPort=" + std::to_string(ports.Access);
    std::string bad = sound;
    bad.replace(bad.find(port), port.size(), "AccessPort=70000");
    WriteFile(ini, bad);
    const std::string refused = reload(1);
    EXPECT_NE(refused.find("Settings reload refused: " + ini + " has 1 error(s)"), std::string::npos) << refused;
    EXPECT_NE(refused.find("AccessPort"), std::string::npos) << refused;
    EXPECT_TRUE(Answered(ports.Access, "s3cret", 1));  // the old settings serve on

    WriteFile(ini, sound);
    EXPECT_NE(reload(0).find("Settings reload applied"), std::string::npos);
    EXPECT_TRUE(Answered(ports.Access, "s3cret", 2));
    service->Signal(SIGTERM);
    EXPECT_EQ(service->Wait(20000), 0);
}

}  // namespace
}  // namespace rad::test
