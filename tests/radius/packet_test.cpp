#include "radius/packet.h"

#include <gtest/gtest.h>

#include "logging/process_log.h"
#include "radius/dictionary.h"
#include "radius/hexdump.h"
#include "logging/win1251.h"
#include "support/log_capture.h"

namespace rad {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(AttributeChain, HoldsOnlyWhenTheAttributesExactlyFillTheArea) {
    struct Case {
        const char* name;
        Bytes area;
        bool sound;
    };
    const Case cases[] = {
        {"no attributes", {}, false},
        {"one 2-byte attribute", {1, 2}, false},
        {"one 3-byte attribute", {1, 3, 'a'}, true},
        {"two attributes", {1, 3, 'a', 5, 6, 0, 0, 0, 1}, true},
        {"length byte 0", {1, 3, 'a', 5, 0, 0, 0}, false},
        {"length byte 1", {1, 1, 'a'}, false},
        {"last claims more than remains", {1, 3, 'a', 5, 6, 0, 0}, false},
        {"stray byte after the last", {1, 3, 'a', 7}, false},
        {"length byte outside the area", {1, 3, 'a', 4}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckAttributeChain(c.area), c.sound);
    }
}

Bytes Datagram(std::uint8_t code, const Bytes& attributes, int lengthField = -1) {
    Bytes d = {code, 0x42, 0, 0};
    for (int i = 0; i < 16; ++i) d.push_back(static_cast<std::uint8_t>(i));
    d.insert(d.end(), attributes.begin(), attributes.end());
    const auto length = static_cast<std::uint16_t>(lengthField < 0 ? d.size() : lengthField);
    d[2] = static_cast<std::uint8_t>(length >> 8);
    d[3] = static_cast<std::uint8_t>(length);
    return d;
}

TEST(ParseRequest, FillsTheRecordFromTheHeader) {
    RadiusPacket request;
    ASSERT_TRUE(ParseRequest(Datagram(4, {1, 5, 'j', 'o', 'e'}), request));
    EXPECT_EQ(request.Code, 4);
    EXPECT_EQ(request.Identifier, 0x42);
    EXPECT_EQ(request.Length, 25);
    EXPECT_EQ(request.Authenticator[15], 15);
    EXPECT_EQ(request.Attributes.size(), 5u);
    EXPECT_EQ(request.Attributes, (Bytes{1, 5, 'j', 'o', 'e'}));
}

TEST(ParseRequest, LargestDatagramHas4076AttributeBytes) {
    // 16 attributes of 254 bytes and one of 12 fill 4076 bytes exactly.
    Bytes attributes;
    for (int i = 0; i < 16; ++i) {
        attributes.insert(attributes.end(), {1, 254});
        attributes.resize(attributes.size() + 252, 'x');
    }
    attributes.insert(attributes.end(), {1, 12});
    attributes.resize(4076, 'y');
    RadiusPacket request;
    ASSERT_TRUE(ParseRequest(Datagram(1, attributes), request));
    EXPECT_EQ(request.Attributes.size(), 4076u);
}

// Refused without a word: the lane says so, as the sender's share of the log allows.
TEST(ParseRequest, UnsoundChainIsRefused) {
    RadiusPacket request;
    EXPECT_FALSE(ParseRequest(Datagram(1, {}), request));
    EXPECT_FALSE(ParseRequest(Datagram(1, {1, 2}), request));
}

TEST(ParseRequest, NeverReadsBeyondTheDatagram) {
    RadiusPacket request;
    // The length field claims more than arrived; only the bytes that are there are used.
    EXPECT_TRUE(ParseRequest(Datagram(1, {1, 3, 'a'}, 4000), request));
    EXPECT_EQ(request.Attributes.size(), 3u);
    EXPECT_FALSE(ParseRequest(Bytes(19, 1), request));
    EXPECT_FALSE(ParseRequest({}, request));
}

TEST(HexDump, HidesPasswordValuesAsFarAsTheChainHolds) {
    const Bytes header = Datagram(1, {});
    auto dump = [&](const Bytes& attributes) {
        Bytes packet = header;
        packet.insert(packet.end(), attributes.begin(), attributes.end());
        return HexDumpHidingPasswords(packet).substr(HeaderBytes * 3);
    };
    struct Case {
        const char* name;
        Bytes attributes;
        std::string expected;
    };
    const Case cases[] = {
        {"name and password", {1, 3, 'j', 2, 4, 0xAB, 0xCD}, "01 03 6A 02 04 ** ** "},
        {"two passwords", {2, 3, 0x11, 2, 3, 0x22}, "02 03 ** 02 03 ** "},
        {"broken after the password", {2, 3, 0x11, 2, 9, 0x22}, "02 03 ** 02 09 22 "},
        {"no attributes", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dump(c.attributes), c.expected);
    }
    // The header is never touched, however it reads.
    EXPECT_EQ(HexDumpHidingPasswords(header), HexDump(header));
}

}  // namespace
}  // namespace rad
