// The door against real datagrams on loopback: a stranger's datagram is dropped unread and said
// in a bounded way, however many addresses send; the NAS's own go on.
#include <gtest/gtest.h>

#include "logging/process_log.h"
#include "radius/packet_writer.h"
#include "support/log_capture.h"
#include "support/udp_client.h"
#include "transport/fake_processor.h"
#include "transport/radius_transport.h"

namespace rad {
namespace {

using test::Bytes;
using test::FakeProcessor;

constexpr platform::IpAddress Address(std::uint8_t a, std::uint8_t b, std::uint8_t c,
                                      std::uint8_t d) {
    return platform::IpAddress::V4(std::uint32_t{a} << 24 | std::uint32_t{b} << 16 |
                                   std::uint32_t{c} << 8 | d);
}

// One NAS that sends from 127.0.0.1 and names itself 10.0.0.5 (behind NAT), and one known by an
// address the tests never send from.
Settings DoorSettings() {
    Settings settings = test::LoopbackSettings();
    settings.Nas[0].NasIP = "10.0.0.5";
    settings.Nas[0].Section = "NAS_NAT";
    NasEntry far;
    far.Section = "NAS_FAR";
    far.NasIP = "127.0.0.9";
    far.Sources = {IpPrefix::Of(Address(127, 0, 0, 9), 128)};
    far.SharedSecret = "far-secret";
    settings.Nas.push_back(far);
    return settings;
}

Bytes Naming(std::uint8_t identifier, const char* nasIp) {
    return PacketWriter(CodeAccessRequest, identifier, {})
        .AddText(AttrUserName, "joe")
        .AddAddress(AttrNasIpAddress, nasIp)
        .Take();
}

class IntakeTest : public testing::Test {
  protected:
    void SetUp() override {
        saved_ = LogLevels;
        LogLevels = ErrorsOnly;
        transport_ = std::make_unique<RadiusTransport>(settings_, lines_, processor_);
        ASSERT_EQ(transport_->BindAccess(0, "127.0.0.1"), 0);
        port_ = transport_->Listener(EndpointKind::Access).LocalAddress().Port;
    }
    void TearDown() override {
        transport_.reset();
        LogLevels = saved_;
    }
    std::size_t LinesStartingWith(const std::string& start) const {
        std::size_t n = 0;
        for (const auto& line : log_.Lines()) n += line.starts_with(start);
        return n;
    }
    // The strangers' datagrams the reports have counted so far (a report may come between two).
    std::uint64_t StrangersReported() const {
        std::uint64_t n = 0;
        for (const auto& line : log_.Lines()) {
            if (line.find(
                    " datagrams from senders no NAS section is reached from dropped unread") !=
                std::string::npos) {
                n += std::stoull(line);
            }
        }
        return n;
    }

    test::LogCapture log_;
    const Settings settings_ = DoorSettings();
    SenderLines lines_;
    FakeProcessor processor_;
    std::unique_ptr<RadiusTransport> transport_;
    std::uint16_t port_ = 0;

  private:
    std::uint8_t saved_ = 0;
};

TEST_F(IntakeTest, AStrangerIsDroppedUnreadAndToldHowToMendTheSettings) {
    test::UdpClient stranger(Address(127, 0, 0, 2));
    stranger.Send(Naming(1, "127.0.0.9"),
                  port_);  // names NAS_FAR, from an address NAS_FAR does not use
    stranger.Send(Naming(2, "10.0.0.5"), port_);
    ASSERT_TRUE(test::WaitUntil([&] { return StrangersReported() == 2; }, 15000)) << log_.Raw();
    EXPECT_FALSE(stranger.Receive(200).has_value());
    EXPECT_TRUE(log_.Contains(
        "Datagram from 127.0.0.2 dropped unread: no NAS section is reached from that address (it "
        "names [NAS_FAR]: add Source=127.0.0.2 to [NAS_FAR] if that NAS sends from there)"));
    // Each report names the sender with its count.
    for (const auto& line : log_.Lines()) {
        if (line.find(" datagrams from senders") == std::string::npos) continue;
        EXPECT_TRUE(
            line.ends_with("dropped unread, from 127.0.0.2: " + line.substr(0, line.find(' '))))
            << line;
    }
    // The NAS behind NAT, from its own source, naming the address it knows itself by, gets in.
    test::UdpClient nas;
    nas.Send(Naming(3, "10.0.0.5"), port_);
    ASSERT_TRUE(nas.Receive(5000).has_value());
    ASSERT_EQ(processor_.Seen().size(), 1u);
    EXPECT_EQ(processor_.Seen()[0].Identifier, 3);
}

// Ten thousand addresses, each sending a broken datagram twice, with the full trace on: a bounded
// number of lines, one report naming the busiest, nothing handed on, no stranger's datagram traced.
TEST_F(IntakeTest, AFloodFromManyAddressesWritesABoundedLog) {
    LogLevels = ErrorsOnly | 1u << LevelTrace | 1u << LevelQueue;
    constexpr int Senders = 10000;
    for (int i = 0; i < Senders; ++i) {
        test::UdpClient stranger(Address(127, 1, static_cast<std::uint8_t>(i / 250),
                                         static_cast<std::uint8_t>(i % 250 + 1)));
        stranger.Send(Bytes(7, 1), port_);
        stranger.Send(Naming(1, "127.0.0.9"), port_);
    }
    ASSERT_TRUE(test::WaitUntil([&] { return StrangersReported() == 2 * Senders; }, 30000))
        << StrangersReported();
    EXPECT_EQ(LinesStartingWith("Datagram from"), SenderLines::DefaultPerMinute);
    EXPECT_EQ(LinesStartingWith("NEW Request. "), 0u);
    EXPECT_LE(log_.Lines().size(), SenderLines::DefaultPerMinute + 2) << log_.Raw();
    // Everything read by now: a NAS's request behind the flood is traced and answered.
    test::UdpClient nas;
    nas.Send(Naming(2, "10.0.0.5"), port_);
    ASSERT_TRUE(nas.Receive(10000).has_value());
    EXPECT_EQ(processor_.Seen().size(), 1u);
    EXPECT_EQ(LinesStartingWith("NEW Request. "), 1u);
}

// The door's reports are kept on a timer of their own: a lane held up by its requests (here, its
// only lane) holds none of them up.
TEST_F(IntakeTest, TheReportsGoOnWhileTheLaneIsHeldUp) {
    processor_.Hold();
    test::UdpClient nas;
    nas.Send(Naming(1, "10.0.0.5"), port_);
    ASSERT_TRUE(test::WaitUntil([&] { return processor_.Seen().size() == 1; }, 5000));
    test::UdpClient stranger(Address(127, 0, 0, 2));
    stranger.Send(Naming(2, "10.0.0.5"), port_);
    // Well within the hold, which lasts five seconds at most.
    EXPECT_TRUE(test::WaitUntil([&] { return StrangersReported() == 1; }, 3000)) << log_.Raw();
    EXPECT_EQ(processor_.finished.load(), 0u);
    processor_.Release();
    EXPECT_TRUE(nas.Receive(5000).has_value());
}

}  // namespace
}  // namespace rad
