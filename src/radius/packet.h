// RADIUS packet layout (RFC 2865, 2866) and the parsed request record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace rad {

inline constexpr std::uint8_t CodeAccessRequest = 1;
inline constexpr std::uint8_t CodeAccessAccept = 2;
inline constexpr std::uint8_t CodeAccessReject = 3;
inline constexpr std::uint8_t CodeAccountingRequest = 4;
inline constexpr std::uint8_t CodeAccountingResponse = 5;
inline constexpr std::uint8_t CodeStatusServer = 12;

inline constexpr std::size_t HeaderBytes = 20;
inline constexpr std::size_t MaxPacketBytes = 4096;
inline constexpr std::uint8_t VendorSpecific = 26;
inline constexpr std::uint32_t CiscoVendorId = 9;

using AuthenticatorBytes = std::array<std::uint8_t, 16>;

// A parsed request: its header and its attribute area.
struct RadiusPacket {
    std::uint8_t Code = 0;
    std::uint8_t Identifier = 0;
    std::uint16_t Length = 0;
    AuthenticatorBytes Authenticator{};
    std::vector<std::uint8_t> Attributes;  // bytes 20 to Length - 1
};

// Walks an attribute area one whole attribute (type, length, value) at a time. It stops at the
// end, or before an attribute whose length is below 2 or runs past the area: then Broken().
class AttributeCursor {
public:
    explicit AttributeCursor(std::span<const std::uint8_t> area) : area_(area) {}

    std::optional<std::span<const std::uint8_t>> Next() {
        if (broken_ || pos_ == area_.size()) return std::nullopt;
        const std::size_t length = pos_ + 1 < area_.size() ? area_[pos_ + 1] : 0;
        if (length < 2 || length > area_.size() - pos_) {
            broken_ = true;
            return std::nullopt;
        }
        const auto attribute = area_.subspan(pos_, length);
        pos_ += length;
        return attribute;
    }
    bool Broken() const { return broken_; }

private:
    std::span<const std::uint8_t> area_;
    std::size_t pos_ = 0;
    bool broken_ = false;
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
