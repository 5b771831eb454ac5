/*
 * Writes bytes as hexadecimal text with a fixed three characters for each, so the masking pass can
 * find a byte's digits from its offset alone.
 */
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
    while (const auto attribute = cursor.Next()) {
        if ((*attribute)[0] != AttrUserPassword) continue;
        const auto at = static_cast<std::size_t>(attribute->data() - packet.data());
        // Starts past the type and length bytes: for an attribute at offset 20 the first value
        // byte is 22, shown by characters 66 and 67.
        for (std::size_t i = at + 2; i < at + attribute->size(); ++i) text.replace(i * 3, 2, "**");
    }
    return text;
}

}  // namespace rad
