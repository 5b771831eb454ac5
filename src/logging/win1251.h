// The system's Russian texts are Windows-1251 bytes wherever they leave the program (log files,
// console). The sources stay UTF-8; this converter turns a UTF-8 literal into those bytes at
// compile time, so no hand-typed byte escapes appear anywhere.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rad {

template <std::size_t N>
class Win1251Text {
public:
    consteval Win1251Text(const char8_t (&utf8)[N]) {  // NOLINT: implicit on purpose
        std::size_t i = 0;
        while (i + 1 < N) {
            const unsigned c = utf8[i];
            if (c < 0x80) {
                bytes_[size_++] = static_cast<char>(c);
                ++i;
                continue;
            }
            if ((c & 0xE0) != 0xC0 || i + 2 >= N) throw "only two-byte UTF-8 letters are known";
            const unsigned cp = ((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F);
            bytes_[size_++] = static_cast<char>(FromCodePoint(cp));
            i += 2;
        }
    }

    constexpr std::string_view View() const { return {bytes_, size_}; }
    // Zero-terminated, for use as a printf format.
    constexpr const char* CStr() const { return bytes_; }
    operator std::string_view() const { return View(); }  // NOLINT
    std::string Str() const { return std::string(View()); }

private:
    static consteval unsigned FromCodePoint(unsigned cp) {
        if (cp >= 0x410 && cp <= 0x44F) return cp - 0x410 + 0xC0;  // А..я
        if (cp == 0x401) return 0xA8;                              // Ё
        if (cp == 0x451) return 0xB8;                              // ё
        if (cp == 0xAB) return 0xAB;                               // «
        if (cp == 0xBB) return 0xBB;                               // »
        throw "character has no Windows-1251 byte in this table";
    }

    char bytes_[N]{};
    std::size_t size_ = 0;
};

}  // namespace rad
