// A reload's handover between two transports: the socket stays bound throughout (what a NAS sends
// meanwhile is answered by the next transport), what the first one held is answered by it, and
// a copy of what it answered gets the same reply again, never the processor.
#include <gtest/gtest.h>

#include <thread>

#include "support/udp_client.h"
#include "transport/fake_processor.h"
#include "transport/radius_transport.h"

namespace rad {
namespace {

using test::Bytes;
using test::FakeProcessor;
using test::Packet;

TEST(Handover, TheSocketStaysAndWhatWasAnsweredStaysAnswered) {
    FakeProcessor first;
    auto earlier = std::make_unique<RadiusTransport>(first.settings, first.lines, first, 1, ReplyCacheLimits{});
    ASSERT_EQ(earlier->ListenAll({{EndpointKind::Access, 0, "127.0.0.1"}}), -1);
    const std::uint16_t port = earlier->Listener(EndpointKind::Access).LocalAddress().Port;
    test::UdpClient client;
    client.Send(Packet(1, 1), port);
    const auto answered = client.Receive(5000);
    ASSERT_TRUE(answered.has_value());

    // One request in the lane's hands as the reload comes, one sent while no receiver reads.
    first.Hold();
    client.Send(Packet(1, 2), port);
    ASSERT_TRUE(test::WaitUntil([&] { return first.Seen().size() == 2; }));
    TransportHandover handover;
    std::thread reload([&] { handover = earlier->HandOver(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    client.Send(Packet(1, 3), port);
    first.Release();
    reload.join();
    const auto held = client.Receive(5000);
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ((*held)[1], 2);
    earlier.reset();

    FakeProcessor second;
    RadiusTransport next(second.settings, second.lines, second, 1, ReplyCacheLimits{}, QueueLimits{},
                         std::move(handover));
    ASSERT_EQ(next.ListenAll({{EndpointKind::Access, port, "127.0.0.1"}}), -1);
    const auto waited = client.Receive(5000);
    ASSERT_TRUE(waited.has_value());
    EXPECT_EQ((*waited)[1], 3);
    client.Send(Packet(1, 1), port);
    const auto again = client.Receive(5000);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *answered);
    ASSERT_EQ(second.Seen().size(), 1u);  // request 3 alone
    EXPECT_EQ(second.Seen()[0].Identifier, 3);
}

// A listener the next settings do not ask for is closed before any is bound, so its port is free
// for a new one; one asked for on another port is a new socket.
TEST(Handover, ListenersNoLongerAskedForAreClosedFirst) {
    FakeProcessor first;
    auto earlier = std::make_unique<RadiusTransport>(first.settings, first.lines, first);
    ASSERT_EQ(earlier->ListenAll({{EndpointKind::Access, 0, "127.0.0.1"}, {EndpointKind::Accounting, 0, "127.0.0.1"}}), -1);
    const std::uint16_t access = earlier->Listener(EndpointKind::Access).LocalAddress().Port;
    const std::uint16_t accounting = earlier->Listener(EndpointKind::Accounting).LocalAddress().Port;
    TransportHandover handover = earlier->HandOver();
    earlier.reset();
    FakeProcessor second;
    // The ports swapped: neither listener serves what is asked now.
    RadiusTransport next(second.settings, second.lines, second, 1, ReplyCacheLimits{}, QueueLimits{},
                         std::move(handover));
    EXPECT_EQ(next.ListenAll({{EndpointKind::Access, accounting, "127.0.0.1"}, {EndpointKind::Accounting, access, "127.0.0.1"}}), -1);
    EXPECT_EQ(next.Listener(EndpointKind::Access).LocalAddress().Port, accounting);
    EXPECT_EQ(next.Listener(EndpointKind::Accounting).LocalAddress().Port, access);
}

}  // namespace
}  // namespace rad
