// The certificate rules at the handshake, with certificates made for the test: only a client
// whose certificate the CA file vouches for, and that is in its dates, gets through; what the
// server then reads of the certificate's names is what a NAS section's CertificateName meets.
#include "platform/tls.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/temp_dir.h"
#include "support/tls_client.h"

namespace rad::platform {
namespace {

class TlsTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir();
        test::MakeTestCertificates(dir_->Dir());
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string File(const std::string& name) { return dir_->File(name); }
    static TlsFiles ServerFiles() { return {File("server.pem"), File("server.key"), File("ca.pem"), ""}; }

    static test::TempDir* dir_;
};
test::TempDir* TlsTest::dir_ = nullptr;

TEST_F(TlsTest, OnlyACertificateTheCaVouchesForGetsThrough) {
    struct Case {
        const char* client;  // its certificate and key by name; empty: none shown
        bool crl;            // the server reads the CA's CRL
        bool taken;
        std::vector<std::string> names;  // what the server reads of it
        const char* why;                 // part of the server's reason for a refusal
    };
    const Case cases[] = {
        {"nas-good", false, true, {"nas1.example.net", "127.0.0.1"}, ""},
        {"nas-cn", false, true, {"nas-cn"}, ""},
        {"nas-expired", false, false, {}, "expired"},
        {"nas-stranger", false, false, {}, "local issuer"},
        {"", false, false, {}, ""},
        {"nas-revoked", false, true, {"nas1.example.net"}, ""},
        {"nas-revoked", true, false, {}, "revoked"},
        {"nas-good", true, true, {"nas1.example.net", "127.0.0.1"}, ""},
    };
    std::string error;
    TlsFiles withCrl = ServerFiles();
    withCrl.CRLFile = File("ca.crl");
    const std::unique_ptr<TlsServer> plain = TlsServer::Create(ServerFiles(), error);
    ASSERT_NE(plain, nullptr) << error;
    const std::unique_ptr<TlsServer> revoking = TlsServer::Create(withCrl, error);
    ASSERT_NE(revoking, nullptr) << error;
    for (TlsServer* s : {plain.get(), revoking.get()}) ASSERT_TRUE(s->Listen({IpAddress::V4(0x7F000001), 0}));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(*c.client ? c.client : "no certificate") + (c.crl ? ", with the CRL" : ""));
        TlsServer* server = c.crl ? revoking.get() : plain.get();
        const std::uint16_t port = server->LocalAddress().Port;
        bool handshook = false;
        std::string why;
        std::vector<std::string> names;
        std::jthread serving([&] {
            std::unique_ptr<TlsConnection> connection = server->Accept(5000);
            if (!connection) return;
            handshook = connection->Handshake(5000, why);
            if (handshook) names = connection->PeerNames();
            // Held open until the client has looked, so a refusal is the handshake's alone.
            if (handshook) std::this_thread::sleep_for(std::chrono::milliseconds(400));
        });
        const std::string cert = *c.client ? File(std::string(c.client) + ".pem") : "";
        const std::string key = *c.client ? File(std::string(c.client) + ".key") : "";
        test::TlsClient client(File("ca.pem"), cert, key);
        EXPECT_EQ(client.Connect(port), c.taken);
        serving.join();
        EXPECT_EQ(handshook, c.taken) << why;
        EXPECT_EQ(names, c.names);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

TEST_F(TlsTest, FilesThatDoNotServeAreRefusedWithTheirReason) {
    struct Case {
        const char* name;
        TlsFiles files;
        const char* why;
    };
    const Case cases[] = {
        {"a key of another certificate", {File("server.pem"), File("nas-good.key"), File("ca.pem"), ""}, "does not match"},
        {"no such certificate", {File("missing.pem"), File("server.key"), File("ca.pem"), ""}, "missing.pem"},
        {"no such CA file", {File("server.pem"), File("server.key"), File("missing-ca.pem"), ""}, "missing-ca.pem"},
        {"no such CRL", {File("server.pem"), File("server.key"), File("ca.pem"), File("missing.crl")}, "missing.crl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(TlsServer::Create(c.files, error), nullptr);
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
}

TEST_F(TlsTest, AHandshakeThatNeverComesIsGivenUp) {
    std::string error;
    const std::unique_ptr<TlsServer> server = TlsServer::Create(ServerFiles(), error);
    ASSERT_NE(server, nullptr) << error;
    ASSERT_TRUE(server->Listen({IpAddress::V4(0x7F000001), 0}));
    test::TlsClient silent(File("ca.pem"), "", "");
    std::jthread connecting([&] { silent.ConnectOnly(server->LocalAddress().Port); });
    std::unique_ptr<TlsConnection> connection = server->Accept(5000);
    ASSERT_NE(connection, nullptr);
    std::string why;
    EXPECT_FALSE(connection->Handshake(200, why));
    EXPECT_EQ(why, "the handshake did not finish in time");
}

}  // namespace
}  // namespace rad::platform
