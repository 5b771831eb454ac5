// Addresses and prefixes of both families as the settings write them and the logs show them:
// IPv4 text stays as it always was, IPv6 reads every form and writes the one recommended.
#include "platform/ip_address.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace rad::platform {
namespace {

// Each accepted text is parsed, written in its one canonical form and parsed again, and the
// written form must lead back to an equal address.
TEST(IpAddressTest, TextReadAndWrittenBack) {
    struct Case {
        const char* text;
        const char* written;  // none: no address
        bool v4;
    };
    // "1:2:3:4:5:6:7::8" is refused because its eight groups leave nothing for "::" to stand for,
    // and "1:2:3:4:5:6:7" because seven groups without it are one short. A zone, brackets or a
    // prefix length are no part of an address.
    const Case cases[] = {
        {"192.0.2.7", "192.0.2.7", true},
        {"0.0.0.0", "0.0.0.0", true},
        {"255.255.255.255", "255.255.255.255", true},
        {"010.0.0.7", "10.0.0.7", true},  // leading zeros read, the way they always were
        {"1.2.3", nullptr, false},
        {"1.2.3.4.5", nullptr, false},
        {"256.0.0.1", nullptr, false},
        {"1.2.3.0004", nullptr, false},
        {" 1.2.3.4", nullptr, false},
        {"", nullptr, false},
        {"::", "::", false},
        {"::1", "::1", false},
        {"1::", "1::", false},
        {"2001:DB8:0:0:0:0:0:1", "2001:db8::1", false},
        {"2001:db8::0:1", "2001:db8::1", false},
        {"2001:0db8:0000:0000:0001:0000:0000:0001", "2001:db8::1:0:0:1",
         false},                                                  // the first longest run
        {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1", false},  // one zero group stays
        {"fe80::1:2", "fe80::1:2", false},
        {"::ffff:192.0.2.7", "192.0.2.7", true},  // mapped: the IPv4 address
        {"::FFFF:c000:0207", "192.0.2.7", true},
        {"::192.0.2.7", "::c000:207", false},  // the old compatible form is no IPv4 address
        {"64:ff9b::192.0.2.7", "64:ff9b::c000:207", false},
        {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8", false},
        {"1:2:3:4:5:6:7:8:9", nullptr, false},
        {"1:2:3:4:5:6:7", nullptr, false},
        {"1:2:3:4:5:6:7::8", nullptr, false},
        {"1::2::3", nullptr, false},
        {":::", nullptr, false},
        {":1::", nullptr, false},
        {"1::2:", nullptr, false},
        {"12345::", nullptr, false},
        {"g::", nullptr, false},
        {"1.2.3.4::", nullptr, false},
        {"::1.2.3", nullptr, false},
        {"fe80::1%eth0", nullptr, false},
        {"[::1]", nullptr, false},
        {"::1/128", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto address = ParseIpAddress(c.text);
        // An assertion, so that a text wrongly accepted ends the test before the null in written
        // is compared as a string.
        ASSERT_EQ(address.has_value(), c.written != nullptr);
        if (!address) continue;
        EXPECT_EQ(AddressText(*address), c.written);
        EXPECT_EQ(address->IsV4(), c.v4);
        EXPECT_EQ(ParseIpAddress(AddressText(*address)), address);
    }
}

TEST(IpAddressTest, AnIpv4AddressIsOneValueHoweverItArrives) {
    const IpAddress v4 = IpAddress::V4(0xC0000207);
    EXPECT_EQ(v4, *ParseIpAddress("::ffff:192.0.2.7"));
    EXPECT_EQ(v4.V4Value(), 0xC0000207u);
    // Equal addresses must hash alike, or an unordered container could keep one source under two
    // keys.
    EXPECT_EQ(IpAddressHash{}(v4), IpAddressHash{}(*ParseIpAddress("::ffff:192.0.2.7")));
    // The same low 32 bits without the ffff group before them are an IPv6 address, so the two must
    // differ.
    EXPECT_NE(v4, *ParseIpAddress("::c000:207"));
    EXPECT_LT(IpAddress::V4(0x0A000001), IpAddress::V4(0x0A000002));  // the reports' order
    EXPECT_TRUE(IpAddress().IsUnspecified());
    EXPECT_TRUE(ParseIpAddress("::")->IsUnspecified());
    EXPECT_FALSE(ParseIpAddress("::1")->IsUnspecified());
    // The door hashes every source: near addresses must not crowd one bucket.
    std::unordered_set<std::size_t> hashes;
    for (std::uint32_t i = 0; i < 1000; ++i)
        hashes.insert(IpAddressHash{}(IpAddress::V4(0x0A000000 + i)) % 1024);
    // An even random spread of 1,000 keys over 1,024 buckets fills about 638 of them; 550 leaves
    // room for chance but still fails a hash that clusters neighbours.
    EXPECT_GT(hashes.size(), 550u);
}

// For each possible length, the address the prefix was made from must be inside, and the same
// address with the prefix's last fixed bit flipped must be outside.
TEST(IpPrefixTest, PrefixesOfEveryLengthHoldWhatTheyShould) {
    for (unsigned length = 0; length <= 32; ++length) {
        SCOPED_TRACE(length);
        const std::string text = "192.0.2.255/" + std::to_string(length);
        const auto prefix = ParsePrefix(text);
        ASSERT_TRUE(prefix.has_value());
        EXPECT_EQ(prefix->FamilyLength(), length);
        EXPECT_TRUE(prefix->IsV4());
        EXPECT_TRUE(prefix->Contains(IpAddress::V4(0xC00002FF)));
        // The first address outside, just past its last bit.
        if (length > 0) {
            EXPECT_FALSE(prefix->Contains(IpAddress::V4(0xC00002FF ^ (1u << (32 - length)))));
        }
        EXPECT_FALSE(
            prefix->Contains(*ParseIpAddress("2001:db8::1")));  // an IPv4 prefix holds no IPv6
        // At full length the text carries no "/32", so this also needs a bare address to read back
        // as a full-length prefix.
        EXPECT_EQ(ParsePrefix(PrefixText(*prefix)), prefix);
    }
    for (unsigned length = 0; length <= 128; ++length) {
        SCOPED_TRACE(length);
        const auto prefix =
            ParsePrefix("2001:db8:ffff:ffff:ffff:ffff:ffff:ffff/" + std::to_string(length));
        ASSERT_TRUE(prefix.has_value());
        EXPECT_EQ(prefix->FamilyLength(), length);
        const IpAddress inside = *ParseIpAddress("2001:db8:ffff:ffff:ffff:ffff:ffff:ffff");
        EXPECT_TRUE(prefix->Contains(inside));
        if (length > 0) {
            IpAddress::Octets flipped = inside.Bytes();
            const unsigned bit = length - 1;
            // Bits count from the top of the first octet. For length 33, bit 32 is the top bit of
            // octet 4, so ff becomes 7f there.
            flipped[bit / 8] ^= static_cast<std::uint8_t>(0x80 >> (bit % 8));
            EXPECT_FALSE(prefix->Contains(IpAddress::V6(flipped)));
        }
        EXPECT_EQ(ParsePrefix(PrefixText(*prefix)), prefix);
    }
}

TEST(IpPrefixTest, TextReadAndWrittenBack) {
    struct Case {
        const char* text;
        const char* written;  // none: no prefix
        // Bits left open within the prefix's own family: 32 - 24 = 8 for an IPv4 /24, 128 - 32 =
        // 96 for an IPv6 /32. A mapped /104 is the IPv4 /8, as 104 - 96 = 8, and leaves 24.
        unsigned freeBits;
    };
    const Case cases[] = {
        {"192.0.2.7", "192.0.2.7", 0},
        {"192.0.2.7/24", "192.0.2.0/24", 8},
        {"0.0.0.0/0", "0.0.0.0/0", 32},
        {"192.0.2.7/32", "192.0.2.7", 0},
        {"2001:db8::1", "2001:db8::1", 0},
        {"2001:db8::1/32", "2001:db8::/32", 96},
        {"::/0", "::/0", 128},
        {"::ffff:10.0.0.0/104", "10.0.0.0/8", 24},  // an IPv4 prefix written the IPv6 way
        {"::ffff:0:0/96", "0.0.0.0/0", 32},
        {"192.0.2.7/33", nullptr, 0},
        {"2001:db8::/129", nullptr, 0},
        {"192.0.2.7/", nullptr, 0},
        {"192.0.2.7/-1", nullptr, 0},
        {"192.0.2.7/ 8", nullptr, 0},
        {"192.0.2/24", nullptr, 0},
        {"gateway", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto prefix = ParsePrefix(c.text);
        ASSERT_EQ(prefix.has_value(), c.written != nullptr);
        if (!prefix) continue;
        EXPECT_EQ(PrefixText(*prefix), c.written);
        EXPECT_EQ(prefix->FreeBits(), c.freeBits);
    }
}

}  // namespace
}  // namespace rad::platform
