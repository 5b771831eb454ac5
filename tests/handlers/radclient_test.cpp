// FreeRADIUS's radclient as the NAS: a real, independent client must accept our replies.
#include <cstdio>
#include <filesystem>

#include "server_fixture.h"

namespace rad::test {
namespace {

// Runs the command through the shell and gathers everything it prints, its error output included,
// so that a failed check can show the whole text.
std::string RunCommand(const std::string& command, int& status) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    // This is a wait status rather than a plain exit code. The tests compare it only with 0, which
    // means a normal exit with code 0.
    status = ::pclose(pipe);
    return output;
}

class RadclientTest : public ServerTest {
  protected:
    void SetUp() override {
        // Skips before the base class has started a server.
        if (!std::filesystem::exists("/usr/bin/radclient"))
            GTEST_SKIP() << "radclient is not installed";
        // Must be set before the base SetUp, which starts the server and binds the ::1 listeners
        // only if it finds this flag on.
        ipv6_ = true;
        ServerTest::SetUp();
    }

    // To 127.0.0.1, or to ::1 where host says so.
    std::string Radclient(const std::string& attributes, std::uint16_t port, const char* type,
                          int& status, const std::string& host = "127.0.0.1") {
        // One try, a bounded wait: -r 1 -t 3.
        const std::string server = host.find(':') != std::string::npos ? "[" + host + "]" : host;
        // The attributes stand between single quotes in the shell command, so they must not
        // contain one themselves. An IPv6 host is put in brackets to keep its colons apart from
        // the one before the port. The status of the pipeline is that of radclient, its last
        // command.
        return RunCommand("printf '%s\\n' '" + attributes + "' | radclient -x -r 1 -t 3 " + server +
                              ":" + std::to_string(port) + " " + type + " " + Secret,
                          status);
    }
};

TEST_F(RadclientTest, AcceptsOurAccessAcceptAndAccountingResponse) {
    int status = 0;
    std::string out =
        Radclient("User-Name = alice, User-Password = wonderland, NAS-IP-Address = 127.0.0.1",
                  AccessPort(), "auth", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Received Access-Accept"), std::string::npos) << out;

    out = Radclient(
        "Acct-Status-Type = Start, Acct-Session-Id = radclient-1, Class = 0x31, NAS-IP-Address = "
        "127.0.0.1",
        AccountingPort(), "acct", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Received Accounting-Response"), std::string::npos) << out;
}

// The same NAS over ::1: its section names that address among its sources.
TEST_F(RadclientTest, AcceptsOurRepliesOverIpv6) {
    int status = 0;
    // Each listener is bound to port 0 and gets a port of its own, so the port for ::1 has to be
    // looked up by address.
    std::string out =
        Radclient("User-Name = alice, User-Password = wonderland, NAS-IP-Address = 127.0.0.1",
                  PortOn("::1", false), "auth", status, "::1");
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Received Access-Accept"), std::string::npos) << out;
    out = Radclient(
        "Acct-Status-Type = Start, Acct-Session-Id = radclient-v6, Class = 0x31, NAS-IP-Address = "
        "127.0.0.1",
        PortOn("::1", true), "acct", status, "::1");
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Received Accounting-Response"), std::string::npos) << out;
    StopServer();
    EXPECT_EQ(
        db_.Scalar("SELECT COUNT(*) FROM CALL_RECORDS WHERE ACCT_SESSION_ID = 'radclient-v6'"),
        "1");
}

TEST_F(RadclientTest, AcceptsOurAccessReject) {
    int status = 0;
    const std::string out =
        Radclient("User-Name = alice, User-Password = wrong, NAS-IP-Address = 127.0.0.1",
                  AccessPort(), "auth", status);
    // The exit status is not checked here; the line radclient prints for the received packet
    // decides.
    EXPECT_NE(out.find("Received Access-Reject"), std::string::npos) << out;
}

// radclient checks the Message-Authenticator of every reply that has one, and makes one for a
// request that asks for it.
TEST_F(RadclientTest, MessageAuthenticatorBothWays) {
    int status = 0;
    const std::string out = Radclient(
        "User-Name = alice, User-Password = wonderland, NAS-IP-Address = 127.0.0.1, "
        "Message-Authenticator = 0x00",
        AccessPort(), "auth", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Received Access-Accept"), std::string::npos) << out;
    EXPECT_NE(out.find("Message-Authenticator"), std::string::npos) << out;
}

// Status-Server is answered on both ports without the database (here: none to be had).
TEST_F(RadclientTest, StatusServerOnBothPortsWithTheDatabaseDown) {
    // Replaces the server that SetUp started. The ports may differ afterwards, so they are asked
    // for only in the calls below.
    StartServer({{"PATH", "/nonexistent/billing.fdb", false}, {"USER_NAME", "SYSDBA", false}});
    int status = 0;
    std::string out = Radclient("Message-Authenticator = 0x00", AccessPort(), "status", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Received Access-Accept"), std::string::npos) << out;
    // The same probe gets another code here: the port decides whether the answer is an
    // Access-Accept or an Accounting-Response.
    out = Radclient("Message-Authenticator = 0x00", AccountingPort(), "status", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Received Accounting-Response"), std::string::npos) << out;
}

}  // namespace
}  // namespace rad::test
