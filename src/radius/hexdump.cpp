#include "radius/hexdump.h"

namespace rad {

std::string HexDump(std::span<const std::uint8_t> bytes) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string text(bytes.size() * 3, ' ');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text[i * 3] = Digits[bytes[i] >> 4];
        text[i * 3 + 1] = Digits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace rad
