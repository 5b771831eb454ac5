// The debug run of the real executable, its output read through a file as a pipe would give it.
#include "host/host_fixture.h"

namespace rad::test {
namespace {

Bytes AccessRequest(std::uint8_t identifier, const std::string& user, const std::string& password) {
    const AuthenticatorBytes auth = {identifier, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    Md5Context md5;
    PacketWriter request(CodeAccessRequest, identifier, auth);
    request.AddText(AttrUserName, user)
        .Add(AttrUserPassword, HideUserPassword(md5, password, "s3cret", auth))
        .AddAddress(AttrNasIpAddress, "127.0.0.1");
    return request.Take();
}

// run -X --user alice: alice's request shows as a block (who sent it from which port, the NAS
// section, the call, the reply and to whom, the password hidden); bob's, answered all the same,
// does not show.
TEST_F(HostTest, ADebugRunShowsTheRequestsItsFilterLetsThrough) {
    BillingDatabase db;
    const std::uint16_t access = WriteSettings(db.Path()).Access;
    auto server = Start({"run", "-X", "--user", "alice"});
    UdpClient alice;
    const auto accepted = AskUntilAnswered(alice, AccessRequest(77, "alice", "wonderland"), access);
    ASSERT_TRUE(accepted.has_value()) << server->Output();
    EXPECT_EQ((*accepted)[0], CodeAccessAccept);
    UdpClient bob;
    const auto other = AskUntilAnswered(bob, AccessRequest(78, "bob", "builder"), access);
    ASSERT_TRUE(other.has_value());
    const std::string from = "request from 127.0.0.1 port " + std::to_string(alice.LocalPort()) +
                             " to the access port " + std::to_string(access) + " of 127.0.0.1";
    // The block goes out after the reply: it is there within a moment.
    EXPECT_TRUE(
        WaitUntil([&] { return server->Output().find("Access-Accept 77") != std::string::npos; }));
    server->Signal(SIGINT);
    EXPECT_EQ(server->Wait(20000), 0);
    const std::string output = server->Output();
    EXPECT_NE(output.find(from), std::string::npos) << output;
    EXPECT_NE(output.find("\n    NAS section [NAS_1]\n"), std::string::npos) << output;
    EXPECT_NE(output.find(
                  "Access-Request 77: User-Name=alice, User-Password=**, NAS-IP-Address=127.0.0.1"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("USER_NAME=alice, USER_PASSWORD=**,"), std::string::npos) << output;
    EXPECT_NE(output.find("\n    decision: accepted\n"), std::string::npos) << output;
    EXPECT_NE(output.find("\n    reply to 127.0.0.1 port " + std::to_string(alice.LocalPort()) +
                          ": Access-Accept 77: "),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("wonderland"), std::string::npos) << output;
    EXPECT_EQ(output.find("bob"), std::string::npos) << output;
    EXPECT_EQ(output.find("port " + std::to_string(bob.LocalPort())), std::string::npos) << output;
}

// A debug run on ports a running server holds does not start, and says why: it never serves
// beside it, nor takes a datagram meant for it.
TEST_F(HostTest, ADebugRunOnTakenPortsDoesNotStart) {
    const std::uint16_t access = WriteSettings(dir_.File("absent.fdb")).Access;
    auto service = Start({"run"});
    UdpClient client;
    ASSERT_TRUE(AskUntilAnswered(client, StatusServer(1), access).has_value());
    auto debug = Start({"debug"});
    EXPECT_EQ(debug->Wait(20000), 1);
    EXPECT_NE(debug->Output().find("Application stopped: it could not start"), std::string::npos)
        << debug->Output();
    service->Signal(SIGINT);
    EXPECT_EQ(service->Wait(20000), 0);
}

}  // namespace
}  // namespace rad::test
