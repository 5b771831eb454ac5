// Operating the executable: its settings check, its exit status when it cannot start, and the
// load generator's honesty about what it measured.
#include "host/host_fixture.h"

namespace rad::test {
namespace {

// The settings check against the real machine: free ports, this host's address, a database it
// opens and whose procedures it finds; and a file with problems. Only what keeps the server from
// starting fails the check (here a port another socket holds); the test's short secret, a typo, a
// database down or lacking a procedure are warnings: said, and no failure.
TEST_F(HostTest, TheSettingsCheckFindsWhatIsWrong) {
    BillingDatabase db;
    WriteSettings(db.Path());
    const auto sound = Command({"check"});
    ASSERT_FALSE(sound.empty());
    EXPECT_EQ(sound.back(), "Settings check of " + dir_.File("Radius.ini") + ": OK, 1 warning(s)");
    // It writes no log files: run as root, it would leave the service a folder it cannot write.
    EXPECT_FALSE(fs::exists(dir_.File("Logs")));

    // A database that cannot be opened now is no reason to keep the server from starting: it
    // answers with the reject its absence calls for, and takes the database when it comes.
    WriteSettings(dir_.File("absent.fdb"));
    const auto down = Command({"check"});
    ASSERT_FALSE(down.empty());
    EXPECT_EQ(down.back(), "Settings check of " + dir_.File("Radius.ini") + ": OK, 2 warning(s)");

    db.Execute("DROP PROCEDURE ACCESS_REQUEST;");
    const Ports ports = WriteSettings(db.Path(), "SharedSecert=typo\n", "[DB2]\nPATH=x\n");
    platform::NetworkLibrary network;
    platform::UdpSocket taken;
    ASSERT_TRUE(taken.Open() && taken.Bind({platform::IpAddress::V4(Loopback), ports.Access}));
    const std::string file = dir_.File("Radius.ini") + ": ";
    EXPECT_EQ(
        Command({"check"}, 1),
        (std::vector<std::string>{
            file + "warning: [NAS_1] SharedSecert: unknown key (a typo? it is ignored)",
            file + "warning: [NAS_1] SharedSecret: 6 characters: a secret shorter than 16 can be "
                   "found from one "
                   "captured reply; use 22 or more random characters",
            file + "warning: [DB]: " + db.Path() + " lacks the procedure ACCESS_REQUEST",
            file + "warning: [DB2]: unknown section (a typo? no NAS names it as its database)",
            file + "error: [SERVER] AccessPort: port " + std::to_string(ports.Access) +
                " on 127.0.0.1 is taken by process " + std::to_string(::getpid()) + " (host_tests)",
            "Settings check of " + dir_.File("Radius.ini") + ": 1 error(s), 4 warning(s)"}));
}

// Whoever may change Radius.ini may add a NAS of their own: said at start, in the log, and by the
// check, as a warning that fails nothing.
TEST_F(HostTest, ASettingsFileOthersMayChangeIsSaidAtStartAndByTheCheck) {
    WriteSettings(dir_.File("absent.fdb"));
    const std::string file = dir_.File("Radius.ini");
    const std::string risk =
        "writable by other users, who could add a NAS of their own or change a secret (chmod 600 "
        "or 640)";
    struct Case {
        fs::perms perms;
        bool writable;
    };
    const Case cases[] = {
        {fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
             fs::perms::group_write,
         true},
        {fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write, true},
        {fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.perms));
        fs::permissions(file, c.perms);
        const auto said = Command({"check"});
        EXPECT_EQ(std::find(said.begin(), said.end(), file + ": warning: " + risk) != said.end(),
                  c.writable);
        // The check (and the usage) writes no log; any other command reads the settings at its
        // start and says it there.
        Command({"uninstall"}, 1);
        EXPECT_EQ(LogCapture(executable_).Contains("Warning: " + file + " is " + risk), c.writable);
        fs::remove_all(dir_.File("Logs"));
    }
}

// A -PATH counts only as the first argument (after check, as the second; after a console run, as
// a later one); one anywhere else is
// said to be ignored, with the file that is read instead, and install never takes it for an
// account.
TEST_F(HostTest, APathArgumentOutOfPlaceIsSaidToBeIgnored) {
    platform::UdpSocket taken;
    taken.Open();
    taken.Bind({platform::IpAddress::V4(Loopback), 0});
    WriteFile(dir_.File("Radius.ini"), "[SERVER]\nLocalIP=127.0.0.1\nAccessPort=" +
                                           std::to_string(taken.LocalAddress().Port) + "\n");
    const std::string ignored =
        " is ignored: -PATH counts only as the first argument (after check, as the second; after "
        "run, as a later one); the settings are read from ";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string said;
    };
    const Case cases[] = {
        // The service started through its manager reads what its registration names.
        {{"run", "-S", "-PATH:/etc/radius"}, 1, "-PATH:/etc/radius" + ignored + dir_.File("Radius.ini")},
        {{"run", "-PATH:" + dir_.File("conf"), "-PATH:/etc/radius"},
         1,
         "-PATH:/etc/radius" + ignored + dir_.File("conf") + "/Radius.ini"},
        {{"kill", "-path:/etc/radius"}, 1, "-path:/etc/radius" + ignored + dir_.File("Radius.ini")},
        {{"check", "-PATH:" + dir_.File("conf"), "-PATH:/etc/radius"},
         1,
         "-PATH:/etc/radius" + ignored + dir_.File("conf") + "/Radius.ini"},
        {{"install", "-PATH:/etc/radius"},
         0,
         "-PATH:/etc/radius" + ignored + dir_.File("Radius.ini")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const auto said = Command(c.arguments, c.status);
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(said.front(), c.said);
    }
    EXPECT_NE(ReadFile(UnitFile()).find("\nUser=radius-test-user\n"), std::string::npos);
    // Where it counts, nothing is said.
    const auto checked = Command({"check", "-PATH:" + dir_.File("conf")}, 1);
    ASSERT_FALSE(checked.empty());
    EXPECT_EQ(checked.front().find(ignored), std::string::npos) << checked.front();
}

// A console run, -X too, reads the settings of the folder a -PATH after it names, as check does;
// the file beside the executable, which could not start, plays no part.
TEST_F(HostTest, AConsoleRunReadsTheFolderItsPathNames) {
    const Ports ports = WriteSettings(dir_.File("absent.fdb"));
    fs::create_directories(dir_.File("conf"));
    fs::rename(dir_.File("Radius.ini"), dir_.File("conf/Radius.ini"));
    WriteFile(dir_.File("Radius.ini"), "[SERVER]\nLocalIP=192.0.2.1\n");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"run", "-PATH:" + dir_.File("conf")},
          {"RUN", "-X", "-path:" + dir_.File("conf")}}) {
        SCOPED_TRACE(arguments[1]);
        auto server = Start(arguments);
        UdpClient client;
        const auto alive = AskUntilAnswered(client, StatusServer(1), ports.Access);
        ASSERT_TRUE(alive.has_value()) << server->Output();
        EXPECT_EQ((*alive)[0], CodeAccessAccept);
        server->Signal(SIGINT);
        EXPECT_EQ(server->Wait(20000), 0);
        EXPECT_EQ(server->Output().find("is ignored"), std::string::npos) << server->Output();
    }
}

// The load generator counts only answers that verify, and says with its status when the figures
// are worthless: a wrong secret, or a server that does not answer.
TEST_F(HostTest, TheLoadGeneratorFailsOnAnswersItCannotTrust) {
    BillingDatabase db;
    const Ports ports = WriteSettings(db.Path());
    auto server = Start({"run"});
    AuthenticatorBytes auth{};
    Md5Context md5;
    PacketWriter probe(CodeAccessRequest, 1, auth);
    probe.AddText(AttrUserName, "dave")
        .Add(AttrUserPassword, HideUserPassword(md5, "diver", "s3cret", auth))
        .AddAddress(AttrNasIpAddress, "127.0.0.1");
    UdpClient client;
    ASSERT_TRUE(AskUntilAnswered(client, probe.Take(), ports.Access).has_value())
        << server->Output();
    struct Case {
        const char* name;
        const char* mode;
        std::string secret;
        std::uint16_t accountingPort;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"the right secret", "acct", "s3cret", ports.Accounting, 0, nullptr},
        // The server answers (a reject: the password reads wrong with that secret) signed with its
        // own.
        {"a wrong secret", "auth", "wrong", ports.Accounting, 1, "answers did not verify"},
        {"nobody answering", "acct", "s3cret", FreeUdpPort(), 1, "requests timed out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string json = dir_.File("run.json");
        ChildProcess loadgen(RAD_LOADGEN_EXECUTABLE,
                             {"--mode",
                              c.mode,
                              "--count",
                              "6",
                              "--duration",
                              "10",
                              "--timeout-ms",
                              "300",
                              "--user",
                              "dave",
                              "--password",
                              "diver",
                              "--access-port",
                              std::to_string(ports.Access),
                              "--accounting-port",
                              std::to_string(c.accountingPort),
                              "--secret",
                              c.secret,
                              "--json",
                              json},
                             dir_.Path().string());
        EXPECT_EQ(loadgen.Wait(30000), c.status) << loadgen.Output();
        if (c.says != nullptr) {
            EXPECT_NE(loadgen.Output().find(c.says), std::string::npos) << loadgen.Output();
        }
        const std::string figures = ReadFile(json);
        EXPECT_NE(figures.find("\"started\": \"20"), std::string::npos) << figures;
        EXPECT_NE(figures.find("\"parameters\": {\"host\": \"127.0.0.1\""), std::string::npos)
            << figures;
    }
    server->Signal(SIGINT);
    EXPECT_EQ(server->Wait(20000), 0);
}

// A server that cannot listen ends at once with a non-zero status, in the console and as a
// service (which also reports its stop and the code to the manager).
TEST_F(HostTest, ATakenPortFailsTheStartVisibly) {
    platform::UdpSocket taken;
    taken.Open();
    taken.Bind({platform::IpAddress::V4(Loopback), 0});
    const std::uint16_t port = taken.LocalAddress().Port;
    WriteFile(dir_.File("Radius.ini"),
              "[LOG]\nErrors=1\n[SERVER]\nLocalIP=127.0.0.1\nAccessPort=" + std::to_string(FreeUdpPort()) +
                  "\nAccountingPort=" + std::to_string(port) + "\n");
    constexpr Win1251Text Failed =
        u8"Не удалось запустить RadiusServer на %s:%d. Возможно порт занят другим приложением.";
    const std::string message = FormatText(Failed.CStr(), "127.0.0.1", static_cast<int>(port));
    // The message says "maybe"; the line after it says what is so, and who holds the port (this test).
    const std::string cause = "[SERVER] AccountingPort: port " + std::to_string(port) +
                              " on 127.0.0.1 is taken by process " + std::to_string(::getpid()) + " (host_tests)";

    // The console in the terminal's character set: UTF-8, or Windows-1251 where the locale says so.
    struct Case {
        const char* lang;
        std::string shown;
    };
    const Case cases[] = {{"C.UTF-8", platform::Win1251ToUtf8(message)}, {"ru_RU.CP1251", message}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        auto console = Start({"run"}, {{"LANG", c.lang}, {"LC_ALL", ""}, {"LC_CTYPE", ""}});
        EXPECT_EQ(console->Wait(20000), 1) << console->Output();
        const auto lines = Split(console->Output());
        const auto said = std::find(lines.begin(), lines.end(), c.shown);
        ASSERT_NE(said, lines.end()) << console->Output();
        ASSERT_NE(said + 1, lines.end());
        EXPECT_EQ(*(said + 1), cause);
        EXPECT_EQ(lines.back(), "Application stopped: it could not start");
    }
    // The logs keep the bytes; the error log has the failure and its cause too.
    EXPECT_TRUE(ServiceLogHas(message));
    EXPECT_TRUE(LogCapture(executable_).Contains(message));
    EXPECT_TRUE(LogCapture(executable_).Contains(cause));

    ASSERT_EQ(Command({"install"}).size(), 1u);
    NotifySocket notify(dir_.File("notify.sock"));
    auto service = Start({"instance", "0"}, {{"NOTIFY_SOCKET", dir_.File("notify.sock")}});
    // Never ready: a service that does not listen must not look like one that does.
    EXPECT_EQ(notify.Receive(), "STATUS=Starting");
    EXPECT_EQ(notify.Receive(), "STATUS=Stopped\nERRNO=1");
    EXPECT_EQ(service->Wait(20000), 1);
    EXPECT_TRUE(ServiceLogHas(message));
    EXPECT_TRUE(ServiceLogHas("Service stopped: it could not start"));
}

// An address that is not this host's is named as such, not as a port maybe taken.
TEST_F(HostTest, AnAddressOfAnotherHostIsTheCauseTheStartNames) {
    for (const std::string ip : {"192.0.2.7", "127.0.0.l"}) {
        SCOPED_TRACE(ip);
        WriteFile(dir_.File("Radius.ini"), "[LOG]\nErrors=1\n[SERVER]\nLocalIP=" + ip + "\nAccessPort=" +
                                               std::to_string(FreeUdpPort()) + "\n");
        auto console = Start({"run"});
        EXPECT_EQ(console->Wait(20000), 1) << console->Output();
        const std::string cause = ip == "192.0.2.7" ? "[SERVER] LocalIP: 192.0.2.7 is not an address of this host"
                                                    : "[SERVER] LocalIP: \"127.0.0.l\" is no IPv4 or IPv6 address";
        const auto lines = Split(console->Output());
        EXPECT_NE(std::find(lines.begin(), lines.end(), cause), lines.end()) << console->Output();
        EXPECT_TRUE(LogCapture(executable_).Contains(cause));
    }
}

// Beside the running server, the check tells the server's own hold on its ports and its embedded
// database from another program's: the settings the server runs on are sound.
TEST_F(HostTest, TheCheckBesideTheRunningServerVetsItsSettings) {
    BillingDatabase db;
    const std::uint16_t access = WriteSettings(db.Path()).Access;
    auto server = Start({"run"});
    UdpClient client;
    ASSERT_TRUE(AskUntilAnswered(client, StatusServer(1), access).has_value()) << server->Output();

    const std::string file = dir_.File("Radius.ini") + ": ";
    EXPECT_EQ(Command({"check"}),
              (std::vector<std::string>{
                  file + "warning: [NAS_1] SharedSecret: 6 characters: a secret shorter than 16 "
                         "can be found from one "
                         "captured reply; use 22 or more random characters",
                  "Settings check of " + dir_.File("Radius.ini") + ": OK, 1 warning(s)"}));
    server->Signal(SIGINT);
    EXPECT_EQ(server->Wait(20000), 0);
}

// Every command's exit status, in the order an operator would meet them.
TEST_F(HostTest, EveryCommandSaysWithItsStatusWhetherItDidIt) {
    WriteFile(dir_.File("Radius.ini"),
              "[SERVER]\nLocalIP=127.0.0.1\nAccessPort=" + std::to_string(FreeUdpPort()) +
                  "\nAccountingPort=" + std::to_string(FreeUdpPort()) + "\n");
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    const Case cases[] = {
        {{"/?"}, 0},        {{}, 0},
        {{"whatever"}, 0},  // the usage
        {{"uninstall"}, 1}, {{"run", "-S"}, 1},
        {{"kill"}, 1},      {{"kill", "now"}, 1},
        {{"install"}, 0},   {{"install"}, 1},
        {{"run", "-S"}, 0}, {{"kill"}, 0},
        {{"kill"}, 1},      {{"instance", "0"}, 1},  // the dispatcher, not started by the manager
        {{"uninstall"}, 0}, {{"check"}, 1},          // no NAS, no database: problems to report
    };
    for (const auto& c : cases) {
        std::string name;
        for (const auto& a : c.arguments) name += a + " ";
        SCOPED_TRACE(name);
        Command(c.arguments, c.status);
    }
}

}  // namespace
}  // namespace rad::test
