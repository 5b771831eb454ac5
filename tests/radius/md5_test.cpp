#include "radius/md5.h"

#include <gtest/gtest.h>

#include <string>

#include "radius/hexdump.h"

namespace rad {
namespace {

std::string Hex(const Md5Hash& h) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : h) {
        out += Digits[b >> 4];
        out += Digits[b & 15];
    }
    return out;
}

std::span<const std::uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Md5, PassesTheRfc1321TestSuite) {
    const std::pair<std::string, const char*> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    Md5Context context;  // one context reused, as a lane does
    for (const auto& [input, digest] : suite) {
        SCOPED_TRACE(input);
        EXPECT_EQ(Hex(Md5Digest(context, Bytes(input))), digest);
        EXPECT_EQ(Hex(Md5Digest(Bytes(input))), digest);
    }
}

TEST(Md5, PiecewiseUpdatesEqualOneUpdateAcrossBlockBoundaries) {
    std::string input;
    for (int i = 0; i < 300; ++i) input += static_cast<char>(i * 31);
    const Md5Hash whole = Md5Digest(Bytes(input));
    for (std::size_t split : {1u, 55u, 56u, 63u, 64u, 65u, 128u, 299u}) {
        Md5Context context;
        context.Update(Bytes(input.substr(0, split)));
        context.Update(Bytes(input.substr(split)));
        EXPECT_EQ(context.Final(), whole) << split;
    }
}

TEST(HexDump, EveryByteAsTwoUpperCaseDigitsAndABlank) {
    const std::uint8_t bytes[] = {1, 42, 255, 10};
    EXPECT_EQ(HexDump(bytes), "01 2A FF 0A ");
    EXPECT_EQ(HexDump(std::span<const std::uint8_t>(bytes, 1)), "01 ");
    EXPECT_EQ(HexDump({}), "");
}

}  // namespace
}  // namespace rad
