// Builds RADIUS packets: the server's replies, and requests for clients of our own making
// (the tests and the load generator), so there is one encoding only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/ip_address.h"
#include "radius/packet.h"

namespace rad {

// Longest value one attribute can carry (its length byte counts the two header bytes too).
inline constexpr std::size_t MaxAttributeValue = 253;

class PacketWriter {
  public:
    PacketWriter(std::uint8_t code, std::uint8_t identifier,
                 const AuthenticatorBytes& authenticator);

    // Values longer than MaxAttributeValue are cut to it, so the attribute stays valid.
    PacketWriter& Add(std::uint8_t type, std::span<const std::uint8_t> value);
    PacketWriter& AddText(std::uint8_t type, std::string_view text);
    PacketWriter& AddInteger(std::uint8_t type, std::uint32_t value);
    // Dotted IPv4 text; text that is no dotted address gives 255.255.255.255.
    PacketWriter& AddAddress(std::uint8_t type, std::string_view dotted);
    PacketWriter& AddVendor(std::uint32_t vendorId, std::uint8_t vendorType, std::string_view text);

    // Bytes so far; the Length field always counts them.
    std::span<std::uint8_t> Bytes() { return bytes_; }
    std::size_t Size() const { return bytes_.size(); }
    std::uint8_t Code() const { return bytes_.empty() ? 0 : bytes_[0]; }
    // The finished packet.
    std::vector<std::uint8_t> Take() { return std::move(bytes_); }

  private:
    void UpdateLength();

    std::vector<std::uint8_t> bytes_;
};

// The request's Proxy-State attributes, unchanged and in their order, at the end of its reply, so
// a proxy in front of us can match the answer (RFC 2865 section 5.33); before the reply is
// signed. False, and the reply untouched, where they would take it past MaxPacketBytes.
bool AppendProxyStates(std::span<const std::uint8_t> requestAttributes,
                       std::vector<std::uint8_t>& reply);

// The four address bytes of a dotted IPv4 text; all ones for anything else.
std::uint32_t ParseDottedAddress(std::string_view dotted);

}  // namespace rad
