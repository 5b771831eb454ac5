// The real executable as a child process, each test in a directory of its own.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "logging/format.h"
#include "logging/win1251.h"
#include "radius/authenticator.h"
#include "radius/dictionary.h"
#include "radius/message_authenticator.h"
#include "radius/packet_writer.h"
#include "support/billing_db.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/udp_client.h"

namespace rad::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::vector<std::string> Usage = {
    "KALM Radius Automatic sevice v1.0.0.0",
    "",
    "Usage:",
    "radius-server [install] | [uninstall] | [/?] | [run [-S]] | [kill]",
    "\tinstall   - add to system service list and run program as system service",
    "\tuninstall - stop and remove program from system services list",
    "\trun       - run program as application (or as service if -S specified)",
    "\tkill      - stop already running service",
    "\t/?        - show this message",
};

// A stand-in for systemctl: it records its calls and keeps the service's state in a file.
constexpr const char* StandInSystemctl = R"(#!/bin/sh
echo "$*" >> "$STANDIN_DIR/calls"
case "$1" in
  is-active) state=$(cat "$STANDIN_DIR/state" 2>/dev/null || echo inactive); echo "$state"; [ "$state" = active ];;
  start) if [ -f "$STANDIN_DIR/refuse" ]; then cat "$STANDIN_DIR/refuse"; exit 1; fi
         echo active > "$STANDIN_DIR/state";;
  stop) echo inactive > "$STANDIN_DIR/state";;
esac
)";

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto end = text.find('\n', pos);
        lines.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return lines;
}

std::uint16_t FreeUdpPort() {
    platform::UdpSocket socket;
    socket.Open();
    socket.Bind({Loopback, 0});
    return socket.LocalAddress().Port;
}

class HostTest : public testing::Test {
protected:
    HostTest() : executable_(dir_.File("radius-server")) {
        fs::copy_file(RAD_SERVER_EXECUTABLE, executable_);
        fs::create_directories(dir_.File("bin"));
        fs::create_directories(dir_.File("units"));
        WriteFile(dir_.File("bin/systemctl"), StandInSystemctl);
        fs::permissions(dir_.File("bin/systemctl"), fs::perms::owner_all);
    }

    std::map<std::string, std::string> Environment() const {
        return {{"PATH", dir_.File("bin") + ":" + std::getenv("PATH")},
                {"RADIUS_SERVICE_UNIT_DIR", dir_.File("units")},
                {"STANDIN_DIR", dir_.Path().string()}};
    }

    std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& arguments,
                                        std::map<std::string, std::string> extra = {}) {
        auto environment = Environment();
        environment.merge(extra);
        return std::make_unique<ChildProcess>(executable_, arguments, dir_.Path().string(), environment);
    }

    // Runs a command to its end and gives its console output, line by line; its exit status is
    // to be the one given.
    std::vector<std::string> Command(const std::vector<std::string>& arguments, int status = 0) {
        auto child = Start(arguments);
        EXPECT_EQ(child->Wait(20000), status) << arguments.front();
        return Split(child->Output());
    }

    std::vector<std::string> ServiceLog() const { return LogCapture(executable_).Lines("service"); }
    bool ServiceLogHas(const std::string& line) const { return LogCapture(executable_).Contains(line, "service"); }
    std::string StandInCalls() const { return ReadFile(dir_.File("calls")); }
    std::string UnitFile() const { return dir_.File("units/Radius_Automatic_Sevice.service"); }

    struct Ports {
        std::uint16_t Access;
        std::uint16_t Accounting;
    };
    // Settings for one NAS on 127.0.0.1 (secret s3cret, with nasLines added) and this database
    // file, errors logged; more sections may follow.
    Ports WriteSettings(const std::string& database, const std::string& nasLines = "", const std::string& more = "") {
        const Ports ports{FreeUdpPort(), FreeUdpPort()};
        WriteFile(dir_.File("Radius.ini"), "[LOG]\nErrors=1\n[SERVER]\nLocalIP=127.0.0.1\nAccessPort=" +
                                               std::to_string(ports.Access) + "\nAccountingPort=" +
                                               std::to_string(ports.Accounting) +
                                               "\n[NAS_1]\nNAS_IP=127.0.0.1\nSharedSecret=s3cret\nDBConnectionSec=DB\n" +
                                               nasLines + "[DB]\nPATH=" + database +
                                               "\nUSER_NAME=SYSDBA\nCHARSET=WIN1251\n" + more);
        return ports;
    }

    // The server needs a moment to come up: asks again until it answers, for a bounded time.
    static std::optional<Bytes> AskUntilAnswered(UdpClient& client, const Bytes& packet, std::uint16_t port) {
        std::optional<Bytes> reply;
        for (int attempt = 0; attempt < 50 && !reply; ++attempt) {
            client.Send(packet, port);
            reply = client.Receive(200);
        }
        return reply;
    }

    TempDir dir_;
    std::string executable_;
};

TEST_F(HostTest, UsageForHelpAndForNoArgument) {
    EXPECT_EQ(Command({"/?"}), Usage);
    EXPECT_EQ(Command({}), Usage);
    EXPECT_TRUE(ServiceLogHas("Usage:"));
}

TEST_F(HostTest, InstallAndUninstallWhateverTheirCase) {
    const std::string name = "\"KALM Radius Automatic sevice\"";
    EXPECT_EQ(Command({"Install"}), std::vector<std::string>{"Install " + name + " - OK"});
    const std::string unit = ReadFile(UnitFile());
    EXPECT_NE(unit.find("ExecStart=\"" + executable_ + "\" instance 0\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("Description=Billing KALM Automatic sevice for RADIUS protocol\n"), std::string::npos);
    EXPECT_NE(unit.find("Restart=on-failure\n"), std::string::npos);
    // As a distribution would ship it: the settings checked first, no privileges, a read-only
    // system but for the logs.
    for (const std::string& line : std::vector<std::string>{"Wants=network-online.target", "After=network-online.target", "RestartSec=5", "NoNewPrivileges=yes",
          "CapabilityBoundingSet=", "ProtectSystem=strict", "ProtectHome=yes", "PrivateTmp=yes", "UMask=0027",
          "ExecStartPre=\"" + executable_ + "\" check", "ReadWritePaths=-" + dir_.File("Logs")}) {
        EXPECT_NE(unit.find("\n" + line + "\n"), std::string::npos) << line << "\n" << unit;
    }
    EXPECT_EQ(StandInCalls(), "daemon-reload\nenable Radius_Automatic_Sevice.service\n"
                              "start Radius_Automatic_Sevice.service\n");
    EXPECT_EQ(Command({"INSTALL"}, 1), std::vector<std::string>{name + " is already installed"});
    EXPECT_EQ(Command({"uninstall"}), std::vector<std::string>{"Uninstall " + name + " - OK"});
    EXPECT_FALSE(fs::exists(UnitFile()));
    EXPECT_EQ(Command({"UnInstall"}, 1), std::vector<std::string>{name + " is not installed"});
}

// An install the service manager refuses says the manager's words and leaves no unit behind.
TEST_F(HostTest, ARefusedInstallSaysWhyAndLeavesNothing) {
    const std::string refusal =
        "Job for Radius_Automatic_Sevice.service failed because the control process exited with error code.";
    WriteFile(dir_.File("refuse"), refusal + "\n");
    EXPECT_EQ(Command({"install"}, 1), std::vector<std::string>{"Error [5] installing \"KALM Radius Automatic sevice\" - \"" +
                                                                refusal + "\""});
    EXPECT_FALSE(fs::exists(UnitFile()));
    EXPECT_NE(StandInCalls().find("disable Radius_Automatic_Sevice.service"), std::string::npos) << StandInCalls();
}

TEST_F(HostTest, StartAndStopThroughTheServiceManager) {
    const std::string name = "\"KALM Radius Automatic sevice\"";
    std::vector<std::string> notInstalled = {name + " is not installed"};
    notInstalled.insert(notInstalled.end(), Usage.begin(), Usage.end());
    EXPECT_EQ(Command({"run", "-S"}, 1), notInstalled);
    EXPECT_EQ(Command({"kill", "now"}, 1), Usage);

    ASSERT_EQ(Command({"install"}).size(), 1u);
    EXPECT_EQ(Command({"run", "-S"}), std::vector<std::string>{"Call starting process as service - OK "});
    EXPECT_EQ(Command({"kill"}), std::vector<std::string>{"Call stopping service - OK"});
    EXPECT_NE(StandInCalls().find("stop --no-block Radius_Automatic_Sevice.service"), std::string::npos);
    EXPECT_EQ(Command({"KILL", "whatever"}, 1),
              std::vector<std::string>{"Stop service - FAIL \"Service is not running\""});
    EXPECT_EQ(Command({"uninstall"}).size(), 1u);
    EXPECT_EQ(Command({"kill"}, 1).size(), 1u);  // nothing installed to stop
    EXPECT_EQ(Command({"whatever"}), Usage);   // no service to dispatch: the usage
}

TEST_F(HostTest, DispatcherStartedByHandFailsQuietly) {
    ASSERT_EQ(Command({"install"}).size(), 1u);
    EXPECT_TRUE(Command({"instance", "0"}, 1).empty());
    const auto log = ServiceLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "Start service FAIL [107] \"Transport endpoint is not connected\""),
              log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "\t/?        - show this message"), log.end());
}

// The service manager's end of the notify protocol.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        timeval timeout{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~NotifySocket() { ::close(fd_); }
    std::string Receive() {
        char buffer[1024];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }

private:
    std::string path_;
    int fd_ = -1;
};

TEST_F(HostTest, ServiceUnderTheManagerReportsAndStopsOnItsControl) {
    WriteFile(dir_.File("Radius.ini"), "[SERVER]\nLocalIP=127.0.0.1\nAccessPort=" + std::to_string(FreeUdpPort()) +
                                           "\nAccountingPort=" + std::to_string(FreeUdpPort()) + "\n");
    ASSERT_EQ(Command({"install"}).size(), 1u);
    NotifySocket notify(dir_.File("notify.sock"));
    auto service = Start({"instance", "0"}, {{"NOTIFY_SOCKET", dir_.File("notify.sock")}});
    EXPECT_EQ(notify.Receive(), "READY=1\nSTATUS=Running");
    service->Signal(SIGTERM);
    EXPECT_EQ(notify.Receive(), "STOPPING=1\nSTATUS=Stopping");
    EXPECT_EQ(notify.Receive(), "STATUS=Stopped\nERRNO=0");
    EXPECT_EQ(service->Wait(20000), 0);
    EXPECT_EQ(service->Output(), "");
    const auto log = ServiceLog();
    const std::vector<std::string> expected = {"Service started", "STOP|SHUTDOWN Signal has received from service manager",
                                               "Has a Terminate Signal...", "Service terminated normally"};
    for (const auto& line : expected) EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
}

TEST_F(HostTest, ConsoleRunAnswersAndStopsOnCtrlC) {
    BillingDatabase db;
    const std::uint16_t access = WriteSettings(db.Path()).Access;
    auto server = Start({"run", "-s"});  // a lower-case -s is no service start
    const AuthenticatorBytes auth = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    Md5Context md5;
    PacketWriter request(CodeAccessRequest, 77, auth);
    request.AddText(AttrUserName, "alice").Add(AttrUserPassword, HideUserPassword(md5, "wonderland", "s3cret", auth))
        .AddAddress(AttrNasIpAddress, "127.0.0.1");
    UdpClient client;
    const std::optional<Bytes> reply = AskUntilAnswered(client, request.Take(), access);
    ASSERT_TRUE(reply.has_value()) << server->Output();
    EXPECT_EQ((*reply)[0], CodeAccessAccept);
    server->Signal(SIGINT);
    EXPECT_EQ(server->Wait(20000), 0);
    EXPECT_EQ(Split(server->Output()),
              (std::vector<std::string>{"Call starting process as applicaton - OK", "Application can control CTRL+C",
                                        "Application put handle to control CTRL+C", "Application started",
                                        "Have a STOP signal...", "Has a Terminate Signal...",
                                        "Application terminated normally"}));
    EXPECT_TRUE(ServiceLogHas("Application terminated normally"));
}

// The executable as a NAS sees it: a lost reply's retransmission gets the same reply without a
// second reservation, and a Status-Server probe is answered.
TEST_F(HostTest, RetransmissionAndStatusServerAgainstTheExecutable) {
    BillingDatabase db;
    const std::uint16_t access = WriteSettings(db.Path()).Access;
    auto server = Start({"run"});
    const AuthenticatorBytes auth = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Md5Context md5;
    PacketWriter request(CodeAccessRequest, 5, auth);
    request.AddText(AttrUserName, "erin").Add(AttrUserPassword, HideUserPassword(md5, "siren", "s3cret", auth))
        .AddAddress(AttrNasIpAddress, "127.0.0.1");
    const Bytes packet = request.Take();
    UdpClient client;
    const std::optional<Bytes> reply = AskUntilAnswered(client, packet, access);
    ASSERT_TRUE(reply.has_value()) << server->Output();
    EXPECT_EQ((*reply)[0], CodeAccessAccept);
    client.Send(packet, access);
    const auto again = client.Receive(5000);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *reply);

    PacketWriter probe(CodeStatusServer, 6, auth);
    probe.Add(AttrMessageAuthenticator, Bytes(16, 0));
    Bytes status = probe.Take();
    SignMessageAuthenticator(md5, status, "s3cret");
    client.Send(status, access);
    const auto alive = client.Receive(5000);
    ASSERT_TRUE(alive.has_value());
    EXPECT_EQ((*alive)[0], CodeAccessAccept);

    server->Signal(SIGINT);
    EXPECT_EQ(server->Wait(20000), 0);
    EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM SESSIONS"), "1");
}

// What a NAS, or someone forging one, meets at the executable: a Message-Authenticator that a
// NAS requires, or that is wrong, drops the request; a request naming a NAS that only takes its
// own address is dropped when it comes from another; a retransmitted Accounting-Request is
// recorded once; Status-Server answers on both ports with the database down.
TEST_F(HostTest, ProtocolSafetyAgainstTheExecutable) {
    BillingDatabase db;
    const Ports ports = WriteSettings(db.Path(), "RequireMessageAuthenticator=1\n",
                                      "[NAS_2]\nNAS_IP=127.0.0.2\nSharedSecret=s3cret\nDBConnectionSec=DB\n"
                                      "DropOtherSourceAddress=1\n");
    auto server = Start({"run"});
    Md5Context md5;
    auto access = [&](std::uint8_t id, const char* nasIp, int messageAuthenticator) {  // -1 none, 0 wrong, 1 right
        const AuthenticatorBytes auth = {id, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        PacketWriter w(CodeAccessRequest, id, auth);
        w.AddText(AttrUserName, "alice").Add(AttrUserPassword, HideUserPassword(md5, "wonderland", "s3cret", auth))
            .AddAddress(AttrNasIpAddress, nasIp);
        if (messageAuthenticator >= 0) w.Add(AttrMessageAuthenticator, Bytes(16, 0));
        Bytes packet = w.Take();
        if (messageAuthenticator >= 0) SignMessageAuthenticator(md5, packet, "s3cret");
        if (messageAuthenticator == 0) packet.back() ^= 1;
        return packet;
    };
    UdpClient client;
    const auto accepted = AskUntilAnswered(client, access(1, "127.0.0.1", 1), ports.Access);
    ASSERT_TRUE(accepted.has_value()) << server->Output();
    EXPECT_EQ((*accepted)[0], CodeAccessAccept);
    for (const Bytes& dropped : {access(2, "127.0.0.1", -1), access(3, "127.0.0.1", 0), access(4, "127.0.0.2", 1)}) {
        client.Send(dropped, ports.Access);
        EXPECT_FALSE(client.Receive(300).has_value());
    }
    PacketWriter start(CodeAccountingRequest, 5, {});
    start.AddInteger(AttrAcctStatusType, 1).AddText(AttrAcctSessionId, "exe-dup").AddAddress(AttrNasIpAddress, "127.0.0.1");
    Bytes accounting = start.Take();
    SignAccountingRequest(md5, accounting, "s3cret");
    client.Send(accounting, ports.Accounting);
    const auto response = client.Receive(5000);
    client.Send(accounting, ports.Accounting);
    const auto again = client.Receive(5000);
    ASSERT_TRUE(response.has_value() && again.has_value());
    EXPECT_EQ(*again, *response);
    server->Signal(SIGINT);
    EXPECT_EQ(server->Wait(20000), 0);
    const LogCapture log(executable_);
    for (const char* line : {"Request dropped: it carries no Message-Authenticator, which NAS 127.0.0.1 requires",
                             "Request dropped: its Message-Authenticator does not verify with the shared secret of NAS "
                             "127.0.0.1",
                             "Request for NAS 127.0.0.2 came from 127.0.0.1: dropped"}) {
        EXPECT_TRUE(log.Contains(line)) << line;
    }
    EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM CALL_RECORDS WHERE ACCT_SESSION_ID = 'exe-dup'"), "1");

    // The database gone: liveness still answered, on both ports, without it.
    const Ports down = WriteSettings("/nonexistent/billing.fdb");
    server = Start({"run"});
    const AuthenticatorBytes auth = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    for (const std::uint16_t port : {down.Access, down.Accounting}) {
        PacketWriter probe(CodeStatusServer, 9, auth);
        probe.Add(AttrMessageAuthenticator, Bytes(16, 0));
        Bytes status = probe.Take();
        SignMessageAuthenticator(md5, status, "s3cret");
        const auto alive = AskUntilAnswered(client, status, port);
        ASSERT_TRUE(alive.has_value()) << server->Output();
        EXPECT_EQ((*alive)[0], port == down.Access ? CodeAccessAccept : CodeAccountingResponse);
    }
    server->Signal(SIGINT);
    EXPECT_EQ(server->Wait(20000), 0);
}

// The settings check against the real machine: free ports, this host's address, a database it
// opens and whose procedures it finds; and a file with problems.
TEST_F(HostTest, TheSettingsCheckFindsWhatIsWrong) {
    BillingDatabase db;
    WriteSettings(db.Path());
    const auto sound = Command({"check"});
    ASSERT_FALSE(sound.empty());
    EXPECT_EQ(sound.back(), "Settings check of " + dir_.File("Radius.ini") + ": OK");

    db.Execute("DROP PROCEDURE ACCESS_REQUEST;");
    WriteSettings(db.Path(), "SharedSecert=typo\n", "[DB2]\nPATH=x\n");
    const std::string file = dir_.File("Radius.ini") + ": ";
    EXPECT_EQ(Command({"check"}, 1),
              (std::vector<std::string>{
                  file + "[NAS_1] SharedSecert: unknown key (a typo? it is ignored)",
                  file + "[DB]: " + db.Path() + " lacks the procedure ACCESS_REQUEST",
                  file + "[DB2]: unknown section (a typo? no NAS names it as its database)",
                  "Settings check of " + dir_.File("Radius.ini") + ": 3 problem(s)"}));
}

// A server that cannot listen ends at once with a non-zero status, in the console and as a
// service (which also reports its stop and the code to the manager).
TEST_F(HostTest, ATakenPortFailsTheStartVisibly) {
    platform::UdpSocket taken;
    taken.Open();
    taken.Bind({Loopback, 0});
    const std::uint16_t port = taken.LocalAddress().Port;
    WriteFile(dir_.File("Radius.ini"), "[SERVER]\nLocalIP=127.0.0.1\nAccessPort=" + std::to_string(FreeUdpPort()) +
                                           "\nAccountingPort=" + std::to_string(port) + "\n");
    constexpr Win1251Text Failed =
        u8"Не удалось запустить RadiusServer на %s:%d. Возможно порт занят другим приложением.";
    const std::string message = FormatText(Failed.CStr(), "127.0.0.1", static_cast<int>(port));

    auto console = Start({"run"});
    EXPECT_EQ(console->Wait(20000), 1) << console->Output();
    const auto lines = Split(console->Output());
    EXPECT_NE(std::find(lines.begin(), lines.end(), message), lines.end()) << console->Output();
    EXPECT_EQ(lines.back(), "Application stopped: it could not start");

    ASSERT_EQ(Command({"install"}).size(), 1u);
    NotifySocket notify(dir_.File("notify.sock"));
    auto service = Start({"instance", "0"}, {{"NOTIFY_SOCKET", dir_.File("notify.sock")}});
    EXPECT_EQ(notify.Receive(), "READY=1\nSTATUS=Running");
    EXPECT_EQ(notify.Receive(), "STATUS=Stopped\nERRNO=1");
    EXPECT_EQ(service->Wait(20000), 1);
    EXPECT_TRUE(ServiceLogHas(message));
    EXPECT_TRUE(ServiceLogHas("Service stopped: it could not start"));
}

}  // namespace
}  // namespace rad::test
