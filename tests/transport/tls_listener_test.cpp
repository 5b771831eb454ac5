// The TLS listener with real TLS on loopback: a NAS known by its certificate is heard and answered
// on its own connection; one the NAS sections do not take, or that breaks the framing, is closed
// before anything of it reaches a lane.
#include "transport/tls_listener.h"

#include <gtest/gtest.h>

#include "logging/process_log.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/tls_client.h"
#include "support/udp_client.h"
#include "transport/fake_processor.h"
#include "transport/radius_transport.h"

namespace rad {
namespace {

using test::Bytes;
using test::Packet;

class TlsListenerTest : public testing::Test {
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

    // One TLS NAS on 127.0.0.1 that must show this name, and a UDP NAS on the same address.
    void Start(const std::string& certificateName) {
        LogLevels |= 1u << LevelError;
        NasEntry tls;
        tls.Section = "NAS_TLS";
        tls.Sources = {IpPrefix::Of(platform::IpAddress::V4(0x7F000001), 128)};
        tls.SharedSecret = std::string(TlsDefaultSecret);
        tls.Transport = NasTransport::Tls;
        tls.CertificateName = certificateName;
        settings_.Nas = {tls};
        settings_.TlsCertificate = File("server.pem");
        settings_.TlsPrivateKey = File("server.key");
        settings_.TlsCAFile = File("ca.pem");
        transport_ = std::make_unique<RadiusTransport>(settings_, processor_.lines, processor_);
        std::string error;
        ASSERT_EQ(transport_->ListenTls(0, "127.0.0.1", error), 0) << error;
        port_ = transport_->TlsListeners().front()->LocalAddress().Port;
    }
    void TearDown() override { transport_.reset(); }

    std::unique_ptr<test::TlsClient> Client(const std::string& name) {
        auto client = std::make_unique<test::TlsClient>(File("ca.pem"), File(name + ".pem"), File(name + ".key"));
        EXPECT_TRUE(client->Connect(port_));
        return client;
    }

    static test::TempDir* dir_;
    test::LogCapture log_;
    test::FakeProcessor processor_;
    Settings settings_;
    std::unique_ptr<RadiusTransport> transport_;
    std::uint16_t port_ = 0;
};
test::TempDir* TlsListenerTest::dir_ = nullptr;

TEST_F(TlsListenerTest, RepliesGoBackOnTheConnectionTheRequestsCameOn) {
    Start("nas1.example.net");
    auto first = Client("nas-good");
    auto second = Client("nas-good");
    // Two in one write, then one on the other connection: each answer on its own connection.
    Bytes both = Packet(CodeAccessRequest, 1);
    const Bytes accounting = Packet(CodeAccountingRequest, 2);
    both.insert(both.end(), accounting.begin(), accounting.end());
    ASSERT_TRUE(first->Send(both));
    ASSERT_TRUE(second->Send(Packet(CodeAccessRequest, 3)));
    std::vector<std::uint8_t> onFirst;
    for (int i = 0; i < 2; ++i) {
        const Bytes reply = first->ReadPacket(5000);
        ASSERT_GE(reply.size(), HeaderBytes);
        onFirst.push_back(reply[1]);
    }
    std::sort(onFirst.begin(), onFirst.end());
    EXPECT_EQ(onFirst, (std::vector<std::uint8_t>{1, 2}));
    const Bytes reply = second->ReadPacket(5000);
    ASSERT_GE(reply.size(), HeaderBytes);
    EXPECT_EQ(reply[1], 3);
    EXPECT_EQ(reply[0], CodeAccessRequest + 1);
}

TEST_F(TlsListenerTest, AConnectionTheSectionsDoNotTakeIsClosedUnheard) {
    struct Case {
        const char* name;
        const char* certificateName;  // the NAS section's
        const char* client;
        Bytes sent;
        const char* line;  // the start of what the log says
    };
    Bytes badLength = Packet(CodeAccessRequest, 9);
    badLength[2] = 0;
    badLength[3] = 3;  // shorter than a header
    Bytes oversize = Packet(CodeAccessRequest, 9);
    oversize[2] = 0x10;
    oversize[3] = 0x01;  // 4097 bytes
    const Case cases[] = {
        {"CertificateName mismatch", "nas2.example.net", "nas-good", Packet(CodeAccessRequest, 9),
         "refused: its certificate names nas1.example.net, 127.0.0.1"},
        {"a common name where a subjectAltName is asked", "nas1.example.net", "nas-cn", Packet(CodeAccessRequest, 9),
         "refused: its certificate names nas-cn"},
        {"a length shorter than a header", "", "nas-good", badLength, "closed: a packet length outside 20 to 4096"},
        {"an oversize packet", "", "nas-good", oversize, "closed: a packet length outside 20 to 4096"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.certificateName);
        // Refused after the handshake, the connection may show closed at once.
        test::TlsClient client(File("ca.pem"), File(std::string(c.client) + ".pem"), File(std::string(c.client) + ".key"));
        if (client.Connect(port_)) client.Send(c.sent);
        EXPECT_TRUE(client.ClosedByServer(5000));
        EXPECT_TRUE(test::WaitUntil([&] {
            for (const std::string& line : log_.Lines()) {
                if (line.find(c.line) != std::string::npos) return true;
            }
            return false;
        }));
        EXPECT_TRUE(processor_.Seen().empty());
        transport_.reset();
    }
}

// Connections beyond the bound of their address are closed at once, before any handshake; those
// within it stay.
TEST_F(TlsListenerTest, ConnectionsBeyondTheBoundOfTheirAddressAreClosed) {
    Start("");
    TlsLimits limits;
    limits.PerSource = 2;
    TlsListener listener(*transport_, settings_, processor_.lines, limits);
    std::string error;
    ASSERT_EQ(listener.Listen(0, "127.0.0.1", error), 0) << error;
    std::vector<std::unique_ptr<test::TlsClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<test::TlsClient>(File("ca.pem"), "", ""));
        ASSERT_TRUE(clients.back()->ConnectOnly(listener.LocalAddress().Port));
    }
    EXPECT_TRUE(clients[2]->ClosedByServer(5000));
    EXPECT_EQ(listener.Connections(), 2u);
    EXPECT_TRUE(test::WaitUntil([&] {
        for (const std::string& line : log_.Lines()) {
            if (line.find("refused: 2 connections from that address, 256 in all, are the most") != std::string::npos)
                return true;
        }
        return false;
    }));
}

TEST_F(TlsListenerTest, AStatusServerIsAnsweredAsAnAccessServer) {
    Start("");
    auto client = Client("nas-good");
    ASSERT_TRUE(client->Send(Packet(CodeStatusServer, 5)));
    ASSERT_TRUE(test::WaitUntil([&] { return !processor_.Seen().empty(); }));
    EXPECT_EQ(processor_.Seen()[0].Endpoint, EndpointKind::Tls);
}

}  // namespace
}  // namespace rad
