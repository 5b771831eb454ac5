// A NAS that lost our reply sends the same request again: it gets the same reply, and the
// billing database sees the request once.
#include "server_fixture.h"

#include <array>

#include "radius/message_authenticator.h"

namespace rad::test {
namespace {

using DuplicateTest = ServerTest;

TEST_F(DuplicateTest, RetransmissionsGetTheSameReplyAndReachTheDatabaseOnce) {
    const Bytes access = AccessRequest(1, "erin", "siren").Take();
    const auto accept = Exchange(access, false);
    ASSERT_TRUE(accept.has_value());
    EXPECT_EQ(accept->Code(), CodeAccessAccept);
    const auto again = Exchange(access, false);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->Raw, accept->Raw);

    PacketWriter start = AccountingRequest(2, 1);
    start.AddText(AttrAcctSessionId, "dup-1").AddText(AttrClass, accept->Attribute(AttrClass).value_or(""));
    const Bytes accounting = SignedRequest(start);
    const auto response = Exchange(accounting, true);
    ASSERT_TRUE(response.has_value());
    const auto responseAgain = Exchange(accounting, true);
    ASSERT_TRUE(responseAgain.has_value());
    EXPECT_EQ(responseAgain->Raw, response->Raw);

    StopServer();
    // One reservation (erin's balance buys one call only, so a second would have been refused)
    // and one accounting record.
    EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM SESSIONS"), "1");
    EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM CALL_RECORDS WHERE ACCT_SESSION_ID = 'dup-1'"), "1");
}

// A captured Access-Request resent from other ports (as an attacker on the path would) is a copy
// of the NAS's request: the same reply, and one reservation of the subscriber's balance.
TEST_F(DuplicateTest, AnAccessRequestResentFromOtherPortsReservesOnce) {
    const Bytes access = AccessRequest(7, "alice", "wonderland").Take();
    const auto accept = Exchange(access, false);
    ASSERT_TRUE(accept.has_value());
    EXPECT_EQ(accept->Code(), CodeAccessAccept);
    for (int port = 0; port < 9; ++port) {
        UdpClient other;
        other.Send(access, AccessPort());
        const auto again = other.Receive(5000);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(*again, accept->Raw);
    }
    StopServer();
    EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM SESSIONS"), "1");
}

// The NAS's own Status-Servers, three times as many as the cache holds keys, sent after a
// captured Access-Request: they take no place in the cache, so the capture resent within its
// window is still a copy.
TEST_F(DuplicateTest, StatusServersCannotFlushACapturedAccessRequest) {
    cacheEntries_ = 1000;
    StartServer(db_.Parameters());
    const Bytes access = AccessRequest(9, "alice", "wonderland").Take();
    const auto accept = Exchange(access, false);
    ASSERT_TRUE(accept.has_value());
    ASSERT_EQ(accept->Code(), CodeAccessAccept);
    const int Probes = 3 * static_cast<int>(cacheEntries_);
    constexpr int Window = 64;
    Md5Context md5;
    int answered = 0;
    for (int sent = 0; sent < Probes;) {
        int batch = 0;
        for (; batch < Window && sent < Probes; ++batch, ++sent) {
            AuthenticatorBytes auth{};
            for (std::size_t i = 0; i < 4; ++i) auth[i] = static_cast<std::uint8_t>(sent >> (8 * i));
            PacketWriter probe(CodeStatusServer, static_cast<std::uint8_t>(sent), auth);
            probe.Add(AttrMessageAuthenticator, std::array<std::uint8_t, MessageAuthenticatorBytes>{});
            Bytes packet = probe.Take();
            SignMessageAuthenticator(md5, packet, Secret);
            client_.Send(packet, AccessPort());
        }
        for (int i = 0; i < batch && client_.Receive(1000).has_value(); ++i) ++answered;
    }
    // Loopback may drop a few under the burst; nearly all were handled.
    EXPECT_GT(answered, Probes * 9 / 10);
    const auto again = Exchange(access, false);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->Raw, accept->Raw);
    StopServer();
    EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM SESSIONS"), "1");
}

}  // namespace
}  // namespace rad::test
