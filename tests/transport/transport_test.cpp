#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "logging/format.h"
#include "logging/process_log.h"
#include "logging/win1251.h"
#include "radius/hexdump.h"
#include "radius/packet_writer.h"
#include "support/log_capture.h"
#include "support/udp_client.h"
#include "transport/fake_processor.h"
#include "transport/radius_transport.h"

namespace rad {
namespace {

using test::Bytes;
using test::FakeProcessor;
using test::Packet;

class TransportTest : public testing::Test {
  protected:
    void SetUp() override {
        saved_ = LogLevels;
        LogLevels = (1u << LevelError) | (1u << LevelTrace);
        transport_ =
            std::make_unique<RadiusTransport>(processor_.settings, processor_.lines, processor_);
        ASSERT_EQ(transport_->BindAccess(0, "127.0.0.1"), 0);
        ASSERT_EQ(transport_->BindAccounting(0, "127.0.0.1"), 0);
        accessPort_ = transport_->Listener(EndpointKind::Access).LocalAddress().Port;
        accountingPort_ = transport_->Listener(EndpointKind::Accounting).LocalAddress().Port;
    }
    void TearDown() override {
        transport_.reset();
        LogLevels = saved_;
    }

    bool SeenCount(std::size_t n) {
        return test::WaitUntil([&] { return processor_.Seen().size() >= n; });
    }
    bool FinishedCount(std::size_t n) {
        return test::WaitUntil([&] { return processor_.finished >= n; });
    }

    test::LogCapture log_;
    FakeProcessor processor_;
    std::unique_ptr<RadiusTransport> transport_;
    std::uint16_t accessPort_ = 0;
    std::uint16_t accountingPort_ = 0;
    test::UdpClient client_;

  private:
    std::uint8_t saved_ = 0;
};

// Within a kind (here accounting, which goes by its code whichever port it came to), one queue
// keeps the arrival order across both endpoints.
TEST_F(TransportTest, OneQueueKeepsTheOrderAcrossBothEndpoints) {
    processor_.Hold();
    client_.Send(Packet(1, 1), accessPort_);
    ASSERT_TRUE(SeenCount(1));
    client_.Send(Packet(4, 2), accountingPort_);
    ASSERT_TRUE(test::WaitUntil([&] { return transport_->LaneAt(0).QueueLength() == 1; }));
    client_.Send(Packet(4, 3), accessPort_);
    ASSERT_TRUE(test::WaitUntil([&] { return transport_->LaneAt(0).QueueLength() == 2; }));
    processor_.Release();
    ASSERT_TRUE(SeenCount(3));
    const auto seen = processor_.Seen();
    EXPECT_EQ(seen[1].Identifier, 2);
    EXPECT_EQ(seen[1].Endpoint, EndpointKind::Accounting);
    EXPECT_EQ(seen[2].Identifier, 3);
    EXPECT_EQ(seen[2].Endpoint, EndpointKind::Access);
}

TEST_F(TransportTest, AccountingOnTheAccessPortIsDispatchedByCodeAndAnsweredFromThatPort) {
    client_.Send(Packet(4, 9), accessPort_);
    platform::SocketAddress from;
    const auto reply = client_.Receive(5000, &from);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)[0], 5);
    EXPECT_EQ((*reply)[1], 9);
    EXPECT_EQ(from.Port, accessPort_);
    const auto seen = processor_.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Code, 4);
    EXPECT_EQ(seen[0].Endpoint, EndpointKind::Access);
    EXPECT_TRUE(log_.Contains("Send to client: " + HexDump(*reply)));
    // Once a request, who sent it, to which port, as which NAS; the reply read out beside its hex.
    bool heard = false, answered = false;
    for (const auto& line : log_.Lines()) {
        heard |= line.starts_with("Request from 127.0.0.1 port ") &&
                line.ends_with(" to the access port, no NAS section of its source answers to the NAS it names");
        answered |= line.starts_with("Reply to 127.0.0.1 port ") && line.ends_with(": Accounting-Response 9");
    }
    EXPECT_TRUE(heard);
    EXPECT_TRUE(answered);
}

TEST_F(TransportTest, LengthChecksLogAndDropWhileValidDatagramsGoOn) {
    constexpr Win1251Text WrongLength =
        u8"Ошибка. Не верная длина пакета: %d (должна быть от %d до %d).";
    constexpr Win1251Text Mismatch =
        u8"Ошибка. Длинна пакета (%d) не совпала с длинной, указанной в самом пакете (%d).";
    Bytes lying(30, 0);
    lying[0] = 1;
    lying[3] = 40;
    Bytes largest = PacketWriter(1, 7, {}).Take();
    while (largest.size() < 4096) {
        const std::size_t n = std::min<std::size_t>(255, 4096 - largest.size());
        largest.push_back(AttrUserName);
        largest.push_back(static_cast<std::uint8_t>(n));
        largest.resize(largest.size() + n - 2, 'x');
    }
    largest[2] = 0x10;
    largest[3] = 0x00;
    struct Case {
        const char* name;
        Bytes datagram;
        std::vector<std::string> errors;  // level-0 lines after the intake's trace
        bool dispatched;
    };
    const Case cases[] = {
        {"empty", {}, {FormatText(WrongLength.CStr(), 0, 20, 4096)}, false},
        {"one byte", {1}, {FormatText(WrongLength.CStr(), 1, 20, 4096)}, false},
        {"19 bytes", Bytes(19, 1), {FormatText(WrongLength.CStr(), 19, 20, 4096)}, false},
        {"length field lies", lying, {FormatText(Mismatch.CStr(), 30, 40)}, false},
        {"20 bytes, no attributes",
         PacketWriter(1, 5, {}).Take(),
         {Win1251Text(u8"Ошибка. Общая длинна атрибутов не равна сумме длин отдельных атрибутов.")
              .Str()},
         false},
        {"4096 bytes", largest, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        const std::size_t before = processor_.finished;
        client_.Send(c.datagram, accessPort_);
        // A valid request sent behind it proves the lane got past this one.
        client_.Send(Packet(1, 200), accessPort_);
        ASSERT_TRUE(FinishedCount(before + (c.dispatched ? 2 : 1)));
        // Every reply is out, so the lane has written its lines for them: none of them can
        // land in the next case's capture.
        for (int i = 0; i < (c.dispatched ? 2 : 1); ++i)
            ASSERT_TRUE(client_.Receive(5000).has_value());
        const auto lines = log.Lines();
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[0], "");
        EXPECT_EQ(lines[1], "");
        EXPECT_EQ(lines[2], "NEW Request. Size=" + std::to_string(c.datagram.size()));
        // A record longer than the log's limit is cut, so only the start of a long dump is there.
        const std::string dump = "HEX Dump: " + HexDump(c.datagram);
        EXPECT_EQ(lines[3].substr(0, 300), dump.substr(0, 300));
        // The lane's line may come after the next datagram's intake lines.
        for (const auto& error : c.errors) EXPECT_TRUE(log.Contains(error)) << error;
    }
}

TEST_F(TransportTest, DatagramLongerThanAnyPacketIsDroppedWithoutALogRecord) {
    for (const std::size_t size : {4097u, 5000u}) {
        Bytes huge = PacketWriter(1, 1, {}).Take();
        huge.resize(size, 0);
        client_.Send(huge, accessPort_);
    }
    client_.Send(Packet(1, 2), accessPort_);
    ASSERT_TRUE(SeenCount(1));
    EXPECT_EQ(processor_.Seen()[0].Identifier, 2);
    // Only the one that fits was even seen.
    int intake = 0;
    for (const auto& line : log_.Lines()) intake += line.starts_with("NEW Request. ") ? 1 : 0;
    EXPECT_EQ(intake, 1);
}

TEST_F(TransportTest, UnknownCodesAreDroppedSilently) {
    for (std::uint8_t code : {2, 3, 5, 13}) client_.Send(Packet(code, code), accessPort_);
    client_.Send(Packet(1, 99), accountingPort_);
    ASSERT_TRUE(SeenCount(1));
    ASSERT_TRUE(client_.Receive(5000).has_value());
    const auto seen = processor_.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Identifier, 99);
    int replies = 0;
    for (const auto& line : log_.Lines()) replies += line.starts_with("Send to client: ") ? 1 : 0;
    EXPECT_EQ(replies, 1);
}

TEST_F(TransportTest, AFailingHandlerIsLoggedAndTheNextRequestHandled) {
    processor_.throwFor = 13;
    client_.Send(Packet(4, 13), accountingPort_);
    client_.Send(Packet(4, 14), accountingPort_);
    const auto reply = client_.Receive(5000);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)[1], 14);
    constexpr Win1251Text Failed = u8"Ошибка при разборе пакета. boom";
    EXPECT_TRUE(log_.Contains(Failed.Str()));
    EXPECT_TRUE(processor_.decodedAlone);
}

TEST_F(TransportTest, StopsPromptlyAndRunsTheFinalStepOnce) {
    EXPECT_TRUE(test::WaitUntil([&] { return processor_.steps > 0; }));
    const auto start = std::chrono::steady_clock::now();
    transport_.reset();
    // A generous bound: a hang would show, ordinary scheduling would not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(processor_.finalSteps, 1);
}

// With the reply cache on: a copy of a request in progress is dropped, a copy of an answered one
// gets the same reply again without reaching the processor.
TEST(Duplicates, CopiesAreDroppedOrAnsweredAgain) {
    const std::uint8_t savedLevels = LogLevels;
    LogLevels = (1u << LevelError) | (1u << LevelTrace);
    test::LogCapture log;
    FakeProcessor processor;
    RadiusTransport transport(processor.settings, processor.lines, processor, 1,
                              ReplyCacheLimits{});
    ASSERT_EQ(transport.BindAccess(0, "127.0.0.1"), 0);
    const std::uint16_t port = transport.Listener(EndpointKind::Access).LocalAddress().Port;
    test::UdpClient client;
    processor.Hold();
    const Bytes request = Packet(1, 7);
    client.Send(request, port);
    ASSERT_TRUE(test::WaitUntil([&] { return processor.Seen().size() == 1; }));
    client.Send(request, port);  // while the first is held
    ASSERT_TRUE(test::WaitUntil([&] {
        return log.Contains("Duplicate request: dropped, the first copy is still being handled");
    }));
    processor.Release();
    const auto first = client.Receive(5000);
    ASSERT_TRUE(first.has_value());
    client.Send(request, port);  // after the answer
    const auto again = client.Receive(5000);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(processor.Seen().size(), 1u);
    EXPECT_FALSE(client.Receive(300).has_value());  // the dropped copy got nothing
    EXPECT_TRUE(log.Contains("Duplicate request: answered again with the reply it had"));
    LogLevels = savedLevels;
}

// A request that got no reply is handled anew when its copy comes, unless its database work
// committed: then the copy is dropped, as a second record or admission would be.
TEST(Duplicates, OnlyWhatDidNotCommitIsHandledAnew) {
    for (const bool committed : {true, false}) {
        SCOPED_TRACE(committed ? "committed" : "not committed");
        FakeProcessor processor;
        processor.silentFor = 9;
        processor.silentCommitted = committed;
        RadiusTransport transport(processor.settings, processor.lines, processor, 1, ReplyCacheLimits{});
        ASSERT_EQ(transport.BindAccess(0, "127.0.0.1"), 0);
        const std::uint16_t port = transport.Listener(EndpointKind::Access).LocalAddress().Port;
        test::UdpClient client;
        const Bytes request = Packet(1, 9);
        client.Send(request, port);
        ASSERT_TRUE(test::WaitUntil([&] { return processor.finished == 1; }));
        EXPECT_FALSE(client.Receive(100).has_value());
        client.Send(request, port);
        if (committed) {
            EXPECT_FALSE(client.Receive(300).has_value());
            EXPECT_EQ(processor.finished, 1u);
        } else {
            EXPECT_TRUE(test::WaitUntil([&] { return processor.finished == 2; }));
        }
    }
}

TEST(Bind, TakenPortOrNoAddressGivesMinusOne) {
    FakeProcessor processor;
    RadiusTransport first(processor.settings, processor.lines, processor);
    ASSERT_EQ(first.BindAccess(0, "127.0.0.1"), 0);
    const std::uint16_t taken = first.Listener(EndpointKind::Access).LocalAddress().Port;
    RadiusTransport second(processor.settings, processor.lines, processor);
    EXPECT_EQ(second.BindAccess(taken, "127.0.0.1"), -1);
    EXPECT_EQ(second.BindAccounting(0, ""), -1);
    EXPECT_EQ(second.BindAccounting(0, "not an address"), -1);
}

}  // namespace
}  // namespace rad
