// RADIUS packet layout (RFC 2865, 2866) and the parsed request record.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace rad {

inline constexpr std::uint8_t CodeAccessRequest = 1;
inline constexpr std::uint8_t CodeAccessAccept = 2;
inline constexpr std::uint8_t CodeAccessReject = 3;
inline constexpr std::uint8_t CodeAccountingRequest = 4;
inline constexpr std::uint8_t CodeAccountingResponse = 5;

inline constexpr std::size_t HeaderBytes = 20;
inline constexpr std::size_t MaxPacketBytes = 4096;
inline constexpr std::uint8_t VendorSpecific = 26;
inline constexpr std::uint32_t CiscoVendorId = 9;

using AuthenticatorBytes = std::array<std::uint8_t, 16>;

// The datagram being handled, overwritten for every request.
struct RadiusPacket {
    std::uint8_t Code = 0;
    std::uint8_t Identifier = 0;
    std::uint16_t Length = 0;
    AuthenticatorBytes Authenticator{};
    std::vector<std::uint8_t> Attributes;  // bytes 20 to Length - 1
    std::uint16_t AttributesLength = 0;
};

// Fills request from the datagram; false (after logging why) when its attribute chain is
// unsound. Reads nothing beyond the datagram, whatever its length field says.
bool ParseRequest(std::span<const std::uint8_t> datagram, RadiusPacket& request);

// True when the attributes exactly fill the area; an area of fewer than 3 bytes never does.
bool CheckAttributeChain(std::span<const std::uint8_t> area);

inline std::uint16_t ReadUint16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

// Up to four bytes as a big-endian number, missing bytes counting as zeros behind.
std::uint32_t ReadUint32Padded(std::span<const std::uint8_t> bytes);

}  // namespace rad
