#include "radius/hexdump.h"

#include "radius/dictionary.h"
#include "radius/packet.h"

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

std::string HexDumpHidingPasswords(std::span<const std::uint8_t> packet) {
    std::string text = HexDump(packet);
    if (packet.size() <= HeaderBytes) return text;
    AttributeCursor cursor(packet.subspan(HeaderBytes));
    std::size_t offset = HeaderBytes;
    while (const auto attribute = cursor.Next()) {
        if ((*attribute)[0] == AttrUserPassword) {
            for (std::size_t i = offset + 2; i < offset + attribute->size(); ++i) text.replace(i * 3, 2, "**");
        }
        offset += attribute->size();
    }
    return text;
}

}  // namespace rad
