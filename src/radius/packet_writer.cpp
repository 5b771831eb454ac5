/*
 * Encodes packets into one growing byte vector. The constructor lays down the 20 header bytes, and
 * the typed adders turn their value into bytes and pass them to Add, which appends one attribute
 * and renews the length field, so the bytes form a whole packet after any call. AppendProxyStates
 * works on a plain reply vector outside the class, and therefore writes the length field itself.
 */
#include "radius/packet_writer.h"

#include <algorithm>
#include <charconv>

#include "radius/dictionary.h"

namespace rad {

PacketWriter::PacketWriter(std::uint8_t code, std::uint8_t identifier,
                           const AuthenticatorBytes& authenticator) {
    bytes_.reserve(256);
    bytes_ = {code, identifier, 0, 0};
    bytes_.insert(bytes_.end(), authenticator.begin(), authenticator.end());
    UpdateLength();
}

// Big-endian, as the wire has it: 300 bytes give 1 and 44. The four leading header bytes must
// already be there.
void PacketWriter::UpdateLength() {
    bytes_[2] = static_cast<std::uint8_t>(bytes_.size() >> 8);
    bytes_[3] = static_cast<std::uint8_t>(bytes_.size());
}

PacketWriter& PacketWriter::Add(std::uint8_t type, std::span<const std::uint8_t> value) {
    value = value.first(std::min(value.size(), MaxAttributeValue));
    bytes_.push_back(type);
    // The length byte counts type and length too: 253 value bytes give 255, the most it can hold.
    bytes_.push_back(static_cast<std::uint8_t>(value.size() + 2));
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    UpdateLength();
    return *this;
}

PacketWriter& PacketWriter::AddText(std::uint8_t type, std::string_view text) {
    return Add(type, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

PacketWriter& PacketWriter::AddInteger(std::uint8_t type, std::uint32_t value) {
    const std::uint8_t be[4] = {
        static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
        static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    return Add(type, be);
}

PacketWriter& PacketWriter::AddAddress(std::uint8_t type, std::string_view dotted) {
    return AddInteger(type, ParseDottedAddress(dotted));
}

PacketWriter& PacketWriter::AddVendor(std::uint32_t vendorId, std::uint8_t vendorType,
                                      std::string_view text) {
    // Six bytes go before the text: four of vendor id, the vendor type and the inner length.
    // Cutting the text to 247 here keeps that inner length true; a cut in Add would leave it too
    // high.
    text = text.substr(0, MaxAttributeValue - 6);
    std::vector<std::uint8_t> value = {static_cast<std::uint8_t>(vendorId >> 24),
                                       static_cast<std::uint8_t>(vendorId >> 16),
                                       static_cast<std::uint8_t>(vendorId >> 8),
                                       static_cast<std::uint8_t>(vendorId),
                                       vendorType,
                                       static_cast<std::uint8_t>(text.size() + 2)};
    value.insert(value.end(), text.begin(), text.end());
    return Add(VendorSpecific, value);
}

bool AppendProxyStates(std::span<const std::uint8_t> requestAttributes,
                       std::vector<std::uint8_t>& reply) {
    // The first walk only measures, so a refusal comes before any byte changes. A reply of 38
    // bytes and two Proxy-States of 6 make 50.
    std::size_t length = reply.size();
    AttributeCursor cursor(requestAttributes);
    while (const auto attribute = cursor.Next())
        length += (*attribute)[0] == AttrProxyState ? attribute->size() : 0;
    if (length == reply.size()) return true;
    if (length > MaxPacketBytes) return false;
    // This may move the reply's storage, so requestAttributes must not be a view into it.
    reply.reserve(length);
    AttributeCursor copy(requestAttributes);
    while (const auto attribute = copy.Next()) {
        if ((*attribute)[0] == AttrProxyState)
            reply.insert(reply.end(), attribute->begin(), attribute->end());
    }
    reply[2] = static_cast<std::uint8_t>(length >> 8);
    reply[3] = static_cast<std::uint8_t>(length);
    return true;
}

std::uint32_t ParseDottedAddress(std::string_view dotted) {
    return platform::TryParseDottedAddress(dotted).value_or(0xFFFFFFFF);
}

}  // namespace rad
