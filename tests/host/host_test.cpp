// The real executable as a child process, each test in a directory of its own.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>

#include "host/host_fixture.h"

namespace rad::test {
namespace {

// The usage, help and version change nothing worth a record: no log folder is made for them, also
// with the service installed (where an unknown argument would start the dispatcher).
TEST_F(HostTest, UsageForHelpAndForNoArgument) {
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "installed" : "not installed");
        if (installed) {
            ASSERT_EQ(Command({"install"}).size(), 1u);
        }
        fs::remove_all(dir_.File("Logs"));
        for (const std::vector<std::string>& asked :
             {std::vector<std::string>{"/?"}, {}, {"--help"}, {"-h"}, {"-H"}}) {
            EXPECT_EQ(Command(asked), Usage) << (asked.empty() ? "no argument" : asked.front());
        }
        EXPECT_EQ(Command({"--version"}), std::vector<std::string>{"radius-server 1.0.0.0"});
        EXPECT_FALSE(fs::exists(dir_.File("Logs")));
    }
}

TEST_F(HostTest, InstallAndUninstallWhateverTheirCase) {
    const std::string name = "\"KALM Radius Automatic sevice\"";
    EXPECT_EQ(Command({"Install"}), std::vector<std::string>{"Install " + name + " - OK"});
    const std::string unit = ReadFile(UnitFile());
    EXPECT_NE(unit.find("ExecStart=\"" + executable_ + "\" instance 0\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("Description=Billing KALM Automatic sevice for RADIUS protocol\n"), std::string::npos);
    EXPECT_NE(unit.find("Restart=on-failure\n"), std::string::npos);
    EXPECT_NE(unit.find("ExecReload=\"" + executable_ + "\" reload $MAINPID\n"), std::string::npos) << unit;
    // As a distribution would ship it: the settings checked first, its own user (made where it is
    // missing), no privileges, a read-only system but for the logs, the sandbox.
    for (const std::string& line : std::vector<std::string>{"Wants=network-online.target", "After=network-online.target", "RestartSec=5", "NoNewPrivileges=yes",
          "User=radius-test-user", "Group=radius-test-user", "CapabilityBoundingSet=", "ProtectSystem=strict", "ProtectHome=yes",
          "PrivateTmp=yes", "UMask=0027", "PrivateDevices=yes", "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX",
          "SystemCallFilter=@system-service", "ExecStartPre=\"" + executable_ + "\" check", "ReadWritePaths=-" + dir_.File("Logs")}) {
        EXPECT_NE(unit.find("\n" + line + "\n"), std::string::npos) << line << "\n" << unit;
    }
    EXPECT_EQ(ReadFile(dir_.File("adduser")), "--system --group --quiet --no-create-home --home /nonexistent radius-test-user\n");
    EXPECT_EQ(StandInCalls(), "daemon-reload\nenable Radius_Automatic_Sevice.service\n"
                              "start Radius_Automatic_Sevice.service\n");
    EXPECT_EQ(Command({"INSTALL"}, 1), std::vector<std::string>{name + " is already installed"});
    EXPECT_EQ(Command({"uninstall"}), std::vector<std::string>{"Uninstall " + name + " - OK"});
    EXPECT_FALSE(fs::exists(UnitFile()));
    // Stopped before it is forgotten.
    EXPECT_NE(StandInCalls().find("stop Radius_Automatic_Sevice.service\ndisable Radius_Automatic_Sevice.service\n"),
              std::string::npos)
        << StandInCalls();
    EXPECT_EQ(Command({"UnInstall"}, 1), std::vector<std::string>{name + " is not installed"});
}

// install runs as root and logs as root until it hands the Logs folder over: afterwards the
// folder and all in it are the service user's (an earlier run's too), so the service can write
// its records, and the install's own last lines made no file of root's nor failed to be written.
TEST_F(HostTest, InstallLeavesTheLogsToTheServiceUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root gives files away";
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody here";
    const uid_t serviceUid = nobody->pw_uid;
    fs::create_directories(dir_.File("Logs/2020_01_01"));
    WriteFile(dir_.File("Logs/2020_01_01/10_radius-server.log"), "an earlier run's\r\n");
    EXPECT_EQ(Command({"install", "nobody"}),
              std::vector<std::string>{"Install \"KALM Radius Automatic sevice\" - OK"});
    std::vector<std::string> paths = {dir_.File("Logs")};
    for (const auto& entry : fs::recursive_directory_iterator(dir_.File("Logs")))
        paths.push_back(entry.path().string());
    EXPECT_GE(paths.size(), 3u);  // the earlier run's among them
    for (const auto& path : paths) {
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_uid, serviceUid) << path;
    }
}

// Where the service's user is missing and cannot be made, nothing is installed: never a unit
// that would run as root.
TEST_F(HostTest, AnInstallWithoutItsUserWritesNoUnit) {
    WriteFile(dir_.File("refuse-adduser"), "");
    const auto said = Command({"install"}, 1);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("the service's user radius-test-user cannot be made: adduser: refused"), std::string::npos)
        << said[0];
    EXPECT_FALSE(fs::exists(UnitFile()));
    EXPECT_EQ(StandInCalls(), "");
}

// An account named after install is whom the unit runs as, made where missing; root never.
TEST_F(HostTest, InstallRunsAsTheAccountNamedAndNeverAsRoot) {
    const auto refused = Command({"install", "root"}, 1);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find("a service never runs as root"), std::string::npos) << refused[0];
    EXPECT_FALSE(fs::exists(UnitFile()));

    ASSERT_EQ(Command({"install", "billing-svc"}).size(), 1u);
    const std::string unit = ReadFile(UnitFile());
    EXPECT_NE(unit.find("\nUser=billing-svc\nGroup=billing-svc\n"), std::string::npos) << unit;
    EXPECT_EQ(ReadFile(dir_.File("adduser")), "--system --group --quiet --no-create-home --home /nonexistent billing-svc\n");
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
    // Nothing installed to stop: said as run -S says it.
    EXPECT_EQ(Command({"kill"}, 1), std::vector<std::string>{name + " is not installed"});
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

// Ready means listening: a Status-Server sent the moment the manager hears READY=1 is answered,
// on the first try, without a database.
TEST_F(HostTest, ServiceUnderTheManagerReportsAndStopsOnItsControl) {
    const std::uint16_t access = WriteSettings(dir_.File("absent.fdb")).Access;
    ASSERT_EQ(Command({"install"}).size(), 1u);
    NotifySocket notify(dir_.File("notify.sock"));
    auto service = Start({"instance", "0"}, {{"NOTIFY_SOCKET", dir_.File("notify.sock")}});
    EXPECT_EQ(notify.Receive(), "STATUS=Starting");
    EXPECT_EQ(notify.Receive(), "READY=1\nSTATUS=Running");
    UdpClient client;
    client.Send(StatusServer(1), access);
    const auto alive = client.Receive(5000);
    ASSERT_TRUE(alive.has_value()) << ServiceLog().size();
    EXPECT_EQ((*alive)[0], CodeAccessAccept);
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
    const std::string listening = "Listening on 127.0.0.1: access port " + std::to_string(access) + ", accounting port ";
    std::vector<std::string> lines = Split(server->Output());
    for (auto& line : lines) {
        if (line.starts_with(listening)) line = listening;  // the accounting port and the buffers vary
    }
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Call starting process as applicaton - OK", "Application can control CTRL+C",
                                        "Application put handle to control CTRL+C", "Application started", listening,
                                        "Have a STOP signal...", "Has a Terminate Signal...",
                                        "Application terminated normally"}));
    EXPECT_TRUE(ServiceLogHas("Application terminated normally"));
}

// `run | head -3`: once the reader of its output is gone, the server's console lines are lost, and
// it goes on serving until it is stopped as ever.
TEST_F(HostTest, AClosedOutputLeavesTheServerServing) {
    const std::uint16_t access = WriteSettings(dir_.File("absent.fdb")).Access;
    const std::string fifo = dir_.File("output.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ChildProcess server(executable_, {"run"}, dir_.Path().string(), Environment(), fifo);
    const int output = ::open(fifo.c_str(), O_RDONLY);  // meets the server's open of its end
    ASSERT_GE(output, 0);
    std::string head;
    for (int pass = 0; pass < 100 && std::count(head.begin(), head.end(), '\n') < 3; ++pass) {
        pollfd ready{output, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        char buffer[256];
        const ssize_t n = ::read(output, buffer, sizeof buffer);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(output);
    EXPECT_TRUE(head.starts_with("Call starting process as applicaton - OK\n")) << head;
    server.Signal(SIGUSR1);  // "Backup asked": a line to nobody
    UdpClient client;
    const auto alive = AskUntilAnswered(client, StatusServer(1), access);
    ASSERT_TRUE(alive.has_value());
    EXPECT_EQ((*alive)[0], CodeAccessAccept);
    EXPECT_TRUE(server.Running());
    server.Signal(SIGINT);
    EXPECT_EQ(server.Wait(20000), 0);
    EXPECT_TRUE(ServiceLogHas("Backup asked"));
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
// NAS requires, or that is wrong, drops the request; a request naming a NAS whose addresses it
// does not come from is dropped; a retransmitted Accounting-Request is recorded once;
// Status-Server answers on both ports with the database down.
TEST_F(HostTest, ProtocolSafetyAgainstTheExecutable) {
    BillingDatabase db;
    const Ports ports = WriteSettings(db.Path(), "RequireMessageAuthenticator=1\n",
                                      "[NAS_2]\nNAS_IP=127.0.0.2\nSharedSecret=s3cret\nDBConnectionSec=DB\n");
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
                             "127.0.0.1"}) {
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

}  // namespace
}  // namespace rad::test
