// A NAS that lost our reply sends the same request again: it gets the same reply, and the
// billing database sees the request once.
#include "server_fixture.h"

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

}  // namespace
}  // namespace rad::test
