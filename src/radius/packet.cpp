/*
 * Turns a received datagram into a RadiusPacket and checks that its attributes form an unbroken
 * chain.
 */
#include "radius/packet.h"

#include <algorithm>
#include <cstring>

namespace rad {

std::uint32_t ReadUint32Padded(std::span<const std::uint8_t> bytes) {
    std::uint32_t value = 0;
    // Missing bytes count as zeros on the right: 01 02 gives 0x01020000. Bytes after the fourth
    // are ignored.
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | (i < bytes.size() ? bytes[i] : 0u);
    return value;
}

bool CheckAttributeChain(std::span<const std::uint8_t> area) {
    // An empty area fails too, so ParseRequest refuses a request that is a header alone.
    if (area.size() < 3) return false;
    AttributeCursor cursor(area);
    while (cursor.Next()) {
    }
    return !cursor.Broken();
}

bool ParseRequest(std::span<const std::uint8_t> datagram, RadiusPacket& request) {
    // Cleared first, so a reused request keeps no earlier attributes when the datagram is too
    // short.
    request.Attributes.clear();
    if (datagram.size() < HeaderBytes) return false;
    request.Code = datagram[0];
    request.Identifier = datagram[1];
    request.Length = ReadUint16(&datagram[2]);
    std::memcpy(request.Authenticator.data(), &datagram[4], request.Authenticator.size());
    // The intake only queues datagrams whose length field matches; trust the bytes we have.
    const std::size_t end = std::min<std::size_t>(request.Length, datagram.size());
    if (end > HeaderBytes) {
        request.Attributes.assign(datagram.begin() + HeaderBytes, datagram.begin() + end);
    }
    return CheckAttributeChain(request.Attributes);
}

}  // namespace rad
