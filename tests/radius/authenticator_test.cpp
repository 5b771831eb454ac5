/*
 * Tests the MD5-based parts of RADIUS: hiding and revealing passwords, signing replies, checking
 * accounting requests, and the HMAC behind the Message-Authenticator. Expected values come from
 * published examples or are computed again from plain MD5 or HMAC, so that signing and verifying
 * cannot merely agree with each other. One Md5Context is passed through all the calls of a test,
 * so each call must leave it fit for the next. Packets are signed as raw bytes, and accounting
 * requests are parsed from those bytes before they are checked.
 */
#include "radius/authenticator.h"

#include <gtest/gtest.h>

#include <string>

#include "radius/dictionary.h"
#include "radius/message_authenticator.h"
#include "radius/packet_writer.h"

namespace rad {
namespace {

const AuthenticatorBytes RequestAuth = {0x0f, 0x40, 0x3f, 0x94, 0x73, 0x97, 0x80, 0x57,
                                        0xbd, 0x83, 0xd5, 0xcb, 0x98, 0xf4, 0x22, 0x7a};

// A view, not a copy: the string must outlive the use of the span.
std::span<const std::uint8_t> Bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(UserPassword, MatchesTheRfc2865Example) {
    // RFC 2865 section 7.1: password "arctangent", secret "xyzzy5461".
    const std::uint8_t hidden[] = {0x0d, 0xbe, 0x70, 0x8d, 0x93, 0xd4, 0x13, 0xce,
                                   0x31, 0x96, 0xe4, 0x3f, 0x78, 0x2a, 0x0a, 0xee};
    Md5Context md5;
    EXPECT_EQ(DecodeUserPassword(md5, hidden, "xyzzy5461", RequestAuth), "arctangent");
    const auto again = HideUserPassword(md5, "arctangent", "xyzzy5461", RequestAuth);
    EXPECT_TRUE(std::equal(again.begin(), again.end(), std::begin(hidden)));
}

// Decoding works on whole 16-byte blocks and ends the text at the first zero byte.
TEST(UserPassword, RevealsWholeBlocksUpToTheFirstZero) {
    Md5Context md5;
    const std::string sixteen = "0123456789abcdef";
    const std::string thirtyTwo = sixteen + "ghijklmnopqrstuv";
    auto hide = [&](std::string_view p, std::string_view secret) {
        return HideUserPassword(md5, p, secret, RequestAuth);
    };
    // Cuts the hidden value or fills it up with 0x41, to give lengths that are no multiple of 16.
    auto resized = [](std::vector<std::uint8_t> v, std::size_t n) {
        v.resize(n, 0x41);
        return v;
    };
    struct Case {
        const char* name;
        std::string secret;
        std::vector<std::uint8_t> hidden;
        std::string expected;
    };
    // With 17 bytes the first block is decoded and the last byte left out; with 15 there is no
    // whole block and the result is empty. In the 32-byte case the second block depends on the
    // hidden first one, so it fails if the chaining is wrong.
    const Case cases[] = {
        {"16 bytes, no zero", "s3cret", hide(sixteen, "s3cret"), sixteen},
        {"32 bytes, second block chained", "s3cret", hide(thirtyTwo, "s3cret"), thirtyTwo},
        {"17 bytes: the stray byte is not decoded", "s3cret", resized(hide(sixteen, "s3cret"), 17), sixteen},
        {"15 bytes: nothing", "s3cret", resized(hide(sixteen, "s3cret"), 15), ""},
        {"zero padding removed", "s3cret", hide("short", "s3cret"), "short"},
        {"empty secret", "", hide("pw", ""), "pw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeUserPassword(md5, c.hidden, c.secret, RequestAuth), c.expected);
    }
}

TEST(ResponseAuthenticator, IsMd5OfReplyWithRequestAuthenticatorAndSecret) {
    Md5Context md5;
    // The writer puts the request's authenticator into the reply, where it has to stand while the
    // digest is computed.
    PacketWriter reply(CodeAccessAccept, 0x2a, RequestAuth);
    reply.AddText(AttrClass, "12345").AddInteger(AttrSessionTimeout, 3600);
    std::vector<std::uint8_t> buffer = reply.Take();
    const std::size_t length = buffer.size();
    const std::string secret = "xyzzy5461";
    // Independent computation: MD5(Code+Identifier+Length+RequestAuth+Attributes+Secret).
    std::string input(buffer.begin(), buffer.end());
    // The input is copied before SignResponse runs, because signing replaces bytes 4 to 19, the
    // very authenticator that the digest covers.
    input += secret;
    const Md5Hash expected = Md5Digest(Bytes(input));

    SignResponse(md5, buffer, secret);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin() + 4));
    // 20 bytes of header, 2 + 5 for Class and 2 + 4 for Session-Timeout.
    EXPECT_EQ(length, 33u);

    // An Accounting-Response has no attributes: signed over 20 bytes and the secret.
    std::vector<std::uint8_t> response = PacketWriter(CodeAccountingResponse, 7, RequestAuth).Take();
    std::string acctInput(response.begin(), response.end());
    acctInput += secret;
    SignResponse(md5, response, secret);
    const Md5Hash acctExpected = Md5Digest(Bytes(acctInput));
    EXPECT_TRUE(std::equal(acctExpected.begin(), acctExpected.end(), response.begin() + 4));
}

TEST(AccountingAuthenticator, AcceptsTheRightSecretOnly) {
    Md5Context md5;
    // The authenticator field starts as zeros, which is what an accounting request is signed over.
    PacketWriter writer(CodeAccountingRequest, 9, {});
    writer.AddInteger(AttrAcctStatusType, 2).AddText(AttrAcctSessionId, "abc");
    std::vector<std::uint8_t> packet = writer.Take();
    SignAccountingRequest(md5, packet, "right");

    RadiusPacket request;
    ASSERT_TRUE(ParseRequest(packet, request));
    EXPECT_TRUE(VerifyAccountingRequest(md5, request, "right"));
    EXPECT_FALSE(VerifyAccountingRequest(md5, request, "wrong"));
    EXPECT_FALSE(VerifyAccountingRequest(md5, request, ""));

    // The last byte is the "c" of "abc" and becomes "b". The packet stays well formed and still
    // parses, so only the digest can reveal the change; it is parsed again so that the request
    // reflects the new bytes.
    packet.back() ^= 1;  // one changed attribute byte
    ASSERT_TRUE(ParseRequest(packet, request));
    EXPECT_FALSE(VerifyAccountingRequest(md5, request, "right"));
}

// Lower-case hex with two digits a byte, high half first, to match the digests below.
std::string Hex(const Md5Hash& h) {
    std::string out;
    for (const std::uint8_t b : h) out += "0123456789abcdef"[b >> 4], out += "0123456789abcdef"[b & 15];
    return out;
}

TEST(HmacMd5, Rfc2202Vectors) {
    struct Case {
        std::string key;
        std::string data;
        const char* digest;
    };
    // The 80-byte key is longer than MD5's 64-byte block and must itself be hashed first; the two
    // shorter keys are padded with zeros instead.
    const Case cases[] = {
        {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
        {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
    };
    Md5Context md5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(Hex(HmacMd5(md5, c.key, Bytes(c.data))), c.digest);
    }
}

TEST(MessageAuthenticator, VerifiesOnlyTheRightOneWhereverItStands) {
    // An Access-Request with the Message-Authenticator between two attributes.
    PacketWriter writer(CodeAccessRequest, 7, RequestAuth);
    // The value goes in as 16 zero bytes to reserve its place; SignMessageAuthenticator then fills
    // it in.
    writer.AddText(AttrUserName, "joe").Add(AttrMessageAuthenticator, std::vector<std::uint8_t>(16, 0));
    writer.AddInteger(AttrNasPort, 3);
    std::vector<std::uint8_t> packet = writer.Take();
    Md5Context md5;
    ASSERT_TRUE(SignMessageAuthenticator(md5, packet, "xyzzy5461"));
    // Independently: HMAC-MD5 of the packet with the value zeroed.
    std::vector<std::uint8_t> zeroed = packet;
    // The header takes 20 bytes and User-Name 5, so the Message-Authenticator starts at 25 and its
    // value occupies bytes 27 to 42.
    std::fill(zeroed.begin() + 27, zeroed.begin() + 43, 0);
    const Md5Hash expected = HmacMd5(md5, "xyzzy5461", zeroed);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), packet.begin() + 27));

    EXPECT_TRUE(VerifyMessageAuthenticator(md5, packet, "xyzzy5461"));
    EXPECT_FALSE(VerifyMessageAuthenticator(md5, packet, "other"));
    auto spoiled = packet;
    spoiled[21] ^= 1;  // an attribute byte it covers
    EXPECT_FALSE(VerifyMessageAuthenticator(md5, spoiled, "xyzzy5461"));
    spoiled = packet;
    spoiled[5] ^= 1;  // the Request Authenticator, covered in an Access-Request
    EXPECT_FALSE(VerifyMessageAuthenticator(md5, spoiled, "xyzzy5461"));

    // A 17-byte one, or none, never verifies.
    PacketWriter odd(CodeAccessRequest, 7, RequestAuth);
    odd.Add(AttrMessageAuthenticator, std::vector<std::uint8_t>(15, 0));
    std::vector<std::uint8_t> oddPacket = odd.Take();
    // Being present and being valid are separate questions: this one is found despite its wrong
    // length, yet it can be neither signed nor verified.
    EXPECT_TRUE(CarriesMessageAuthenticator(oddPacket));
    EXPECT_FALSE(SignMessageAuthenticator(md5, oddPacket, "x"));
    EXPECT_FALSE(VerifyMessageAuthenticator(md5, oddPacket, "x"));
    const auto none = PacketWriter(CodeAccessRequest, 7, RequestAuth).AddText(AttrUserName, "joe").Take();
    EXPECT_FALSE(CarriesMessageAuthenticator(none));
    EXPECT_FALSE(VerifyMessageAuthenticator(md5, none, "x"));
}

TEST(ConstantTimeEqual, ComparesWholeSpans) {
    const std::uint8_t a[] = {1, 2, 3};
    const std::uint8_t b[] = {1, 2, 4};
    EXPECT_TRUE(ConstantTimeEqual(a, a));
    EXPECT_FALSE(ConstantTimeEqual(a, b));
    // Spans of different lengths are unequal even when the shorter one is the beginning of the
    // longer.
    EXPECT_FALSE(ConstantTimeEqual(a, std::span<const std::uint8_t>(a, 2)));
}

}  // namespace
}  // namespace rad
