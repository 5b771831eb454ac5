/*
 * Checks that u8 literals become Windows-1251 bytes, each two-byte UTF-8 Cyrillic letter giving
 * one byte, while ASCII stays as it is.
 */
#include "logging/win1251.h"

#include <gtest/gtest.h>

namespace rad {
namespace {

constexpr Win1251Text Error = u8"Ошибка. Ёё %d";

TEST(Win1251, ConvertsCyrillicAtCompileTimeAndKeepsAscii) {
    EXPECT_EQ(Error.View(), "\xCE\xF8\xE8\xE1\xEA\xE0. \xA8\xB8 %d");
    constexpr Win1251Text Alphabet = u8"АЯая";
    EXPECT_EQ(Alphabet.View(), "\xC0\xDF\xE0\xFF");
    EXPECT_EQ(std::string(Error.CStr()), Error.Str());
}

}  // namespace
}  // namespace rad
