// A proxy in front of us matches our answers by the Proxy-State attributes it added: every kind of
// reply carries the request's, unchanged, in order, at its end, and is signed with them.
#include <array>

#include "radius/message_authenticator.h"
#include "server_fixture.h"

namespace rad::test {
namespace {

using ProxyStateTest = ServerTest;

// Keeps packet order and duplicates, so one comparison with the list that was sent checks number,
// order and content together.
std::vector<std::string> ProxyStates(const Reply& reply) {
    std::vector<std::string> states;
    for (const auto& [type, value] : reply.Attributes()) {
        if (type == AttrProxyState) states.push_back(value);
    }
    return states;
}

// What a reply ends with: the last attributes, as many as it carries Proxy-States.
bool EndsWithProxyStates(const Reply& reply) {
    const auto attributes = reply.Attributes();
    const std::size_t states = ProxyStates(reply).size();
    // With 5 attributes of which 2 are Proxy-States, this looks at indexes 3 and 4. With no
    // Proxy-State the loop does not run and the answer is true.
    for (std::size_t i = attributes.size() - states; i < attributes.size(); ++i) {
        if (attributes[i].first != AttrProxyState) return false;
    }
    return true;
}

Bytes StatusServer(std::uint8_t identifier, const std::vector<std::string>& states) {
    PacketWriter probe(CodeStatusServer, identifier, {identifier, 1, 2, 3});
    // Goes in as zeros and is filled by the signing below, which must come last because the hash
    // covers the Proxy-States added after it.
    probe.Add(AttrMessageAuthenticator, std::array<std::uint8_t, MessageAuthenticatorBytes>{});
    for (const auto& state : states) probe.AddText(AttrProxyState, state);
    Bytes packet = probe.Take();
    Md5Context md5;
    SignMessageAuthenticator(md5, packet, Secret);
    return packet;
}

TEST_F(ProxyStateTest, EveryReplyCarriesTheRequestsProxyStatesInOrder) {
    struct Kind {
        const char* name;
        std::uint8_t code;
        bool accountingPort;
        // False means only that the reply's Message-Authenticator is not checked, not that it must
        // be absent.
        bool messageAuthenticator;
    };
    const Kind kinds[] = {
        {"Access-Accept", CodeAccessAccept, false, true},
        {"Access-Reject", CodeAccessReject, false, true},
        {"Accounting-Response", CodeAccountingResponse, true, false},
        {"Status-Server on the access port", CodeAccessAccept, false, true},
        {"Status-Server on the accounting port", CodeAccountingResponse, true, false},
    };
    // The largest set takes 15 * (242 + 2) = 3660 bytes. With the 20-byte header that leaves 416
    // of the 4096 bytes for the reply's other attributes, so it must still be sent.
    const std::vector<std::vector<std::string>> sets = {
        {},
        {"proxy-1"},
        {"first", std::string(242, 'b'), "third"},
        std::vector<std::string>(15, std::string(242, 'x')),
    };
    std::uint8_t identifier = 0;
    for (const auto& states : sets) {
        for (std::size_t k = 0; k < std::size(kinds); ++k) {
            // The branches below choose the request by the index k, so they and the order of the
            // table have to change together.
            const Kind& kind = kinds[k];
            SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(states.size()) + " Proxy-States");
            // Each of the 20 requests gets an identifier of its own, so none can be taken for a
            // repeat of an earlier one.
            ++identifier;
            Bytes request;
            if (k == 0 || k == 1) {
                PacketWriter w = AccessRequest(identifier, "alice", k == 0 ? "wonderland" : "wrong");
                for (const auto& state : states) w.AddText(AttrProxyState, state);
                request = w.Take();
            } else if (k == 2) {
                PacketWriter w = AccountingRequest(identifier, 1);
                w.AddText(AttrAcctSessionId, "proxied-" + std::to_string(identifier)).AddText(AttrClass, "1");
                for (const auto& state : states) w.AddText(AttrProxyState, state);
                request = SignedRequest(w);
            } else {
                request = StatusServer(identifier, states);
            }
            const auto reply = Exchange(request, kind.accountingPort);
            ASSERT_TRUE(reply.has_value());
            EXPECT_EQ(reply->Code(), kind.code);
            EXPECT_EQ(ProxyStates(*reply), states);
            EXPECT_TRUE(EndsWithProxyStates(*reply));
            EXPECT_LE(reply->Raw.size(), MaxPacketBytes);
            EXPECT_TRUE(Verifies(*reply, request));
            if (kind.messageAuthenticator) {
                EXPECT_TRUE(VerifiesMessageAuthenticator(*reply, request));
            }
        }
    }
}

// A request whose Proxy-States leave no room for the reply: nothing goes out, one limited line
// says why, and its copy is not handled again (it would reserve the balance once more).
TEST_F(ProxyStateTest, AReplyTooLongWithItsProxyStatesIsNotSent) {
    // The packet starts at 51 bytes: header 20, name 7, hidden password 18, address 6. Fifteen
    // full attributes of 255 bytes bring it to 3876, and a sixteenth would pass 4096.
    PacketWriter w = AccessRequest(1, "alice", "wonderland");
    while (w.Size() + 255 <= MaxPacketBytes) w.AddText(AttrProxyState, std::string(253, 'p'));
    // Fills the packet to the last byte: 4096 - 3876 - 2 gives a value of 218 bytes, and its type
    // and length bytes take the other two.
    w.AddText(AttrProxyState, std::string(MaxPacketBytes - w.Size() - 2, 'q'));
    const Bytes request = w.Take();
    ASSERT_EQ(request.size(), MaxPacketBytes);
    EXPECT_FALSE(Exchange(request, false, 2000).has_value());
    // The very same bytes again, as a NAS repeats a request that got no answer.
    EXPECT_FALSE(Exchange(request, false, 1000).has_value());
    EXPECT_TRUE(WaitUntil([&] {
        return log_.Contains(
            "Reply to request 1 not sent: with the request's Proxy-State attributes it would be longer than 4096 bytes");
    }));
    StopServer();
    // One session shows that the first copy was carried out although its reply stayed unsent, and
    // that the second added nothing.
    EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM SESSIONS"), "1");
}

}  // namespace
}  // namespace rad::test
