/*
 * Locates the Message-Authenticator in a raw packet and fills in or checks its HMAC-MD5. Signing
 * and verifying share one digest that feeds zeros in place of the value, so what the field holds
 * beforehand does not affect the result. A reply must be signed here before SignResponse, which
 * hashes the attributes and then overwrites the request authenticator that this digest covers.
 */
#include "radius/message_authenticator.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "radius/authenticator.h"
#include "radius/dictionary.h"
#include "radius/packet.h"

namespace rad {
namespace {

constexpr std::size_t BlockBytes = 64;

// HMAC-MD5 of what feed puts into the inner digest.
template <typename Feed>
Md5Hash Hmac(Md5Context& md5, std::string_view key, Feed&& feed) {
    std::array<std::uint8_t, BlockBytes> pad{};
    // A key longer than 64 bytes is replaced by its 16-byte digest; a shorter one is used as it
    // is, with zeros filling the rest of pad.
    if (key.size() > BlockBytes) {
        md5.Reset();
        md5.Update(key);
        const Md5Hash hashed = md5.Final();
        std::copy(hashed.begin(), hashed.end(), pad.begin());
    } else {
        std::copy(key.begin(), key.end(), pad.begin());
    }
    for (auto& b : pad) b ^= 0x36;
    md5.Reset();
    md5.Update(pad);
    feed(md5);
    // The inner digest has to be taken out before the same context starts over for the outer one.
    const Md5Hash inner = md5.Final();
    // Removes the inner mask and applies the outer one in a single pass: a key byte 0x73 was 0x45
    // in the inner pad and becomes 0x2F, which is 0x73 ^ 0x5c.
    for (auto& b : pad) b ^= 0x36 ^ 0x5c;
    md5.Reset();
    md5.Update(pad);
    md5.Update(inner);
    WipeBytes(pad.data(), pad.size());
    return md5.Final();
}

// The digest over the packet with its Message-Authenticator value (and, for an
// Accounting-Request, its authenticator field) taken as zeros, without copying the packet.
Md5Hash PacketDigest(Md5Context& md5, std::span<const std::uint8_t> packet, std::size_t valueAt,
                     std::string_view secret) {
    static constexpr std::uint8_t Zeros[MessageAuthenticatorBytes] = {};
    return Hmac(md5, secret, [&](Md5Context& m) {
        // valueAt must come from FindMessageAuthenticator, since the spans are cut without checks.
        // When the attribute comes first in an Accounting-Request it is 22, and the digest takes
        // bytes 0-3, 16 zeros, bytes 20-21, 16 zeros and the rest.
        if (packet[0] == CodeAccountingRequest) {
            m.Update(packet.first(4));
            m.Update(Zeros);
            m.Update(packet.subspan(HeaderBytes, valueAt - HeaderBytes));
        } else {
            m.Update(packet.first(valueAt));
        }
        m.Update(Zeros);
        m.Update(packet.subspan(valueAt + MessageAuthenticatorBytes));
    });
}

}  // namespace

Md5Hash HmacMd5(Md5Context& md5, std::string_view key, std::span<const std::uint8_t> bytes) {
    return Hmac(md5, key, [&](Md5Context& m) { m.Update(bytes); });
}

// Used beside FindMessageAuthenticator, this tells a missing attribute from a malformed one: for a
// length of 10 it gives true while the other finds none.
bool CarriesMessageAuthenticator(std::span<const std::uint8_t> packet) {
    if (packet.size() < HeaderBytes) return false;
    AttributeCursor cursor(packet.subspan(HeaderBytes));
    while (const auto attribute = cursor.Next()) {
        if ((*attribute)[0] == AttrMessageAuthenticator) return true;
    }
    return false;
}

std::optional<std::size_t> FindMessageAuthenticator(std::span<const std::uint8_t> packet) {
    if (packet.size() < HeaderBytes) return std::nullopt;
    AttributeCursor cursor(packet.subspan(HeaderBytes));
    while (const auto attribute = cursor.Next()) {
        if ((*attribute)[0] != AttrMessageAuthenticator) continue;
        // The first one decides: a wrong length ends the search even if a well-formed one follows.
        if (attribute->size() != 2 + MessageAuthenticatorBytes) return std::nullopt;
        return static_cast<std::size_t>(attribute->data() - packet.data()) + 2;
    }
    return std::nullopt;
}

bool VerifyMessageAuthenticator(Md5Context& md5, std::span<const std::uint8_t> packet, std::string_view secret) {
    const auto at = FindMessageAuthenticator(packet);
    if (!at) return false;
    const Md5Hash expected = PacketDigest(md5, packet, *at, secret);
    return ConstantTimeEqual(expected, packet.subspan(*at, MessageAuthenticatorBytes));
}

bool SignMessageAuthenticator(Md5Context& md5, std::span<std::uint8_t> packet, std::string_view secret) {
    const auto at = FindMessageAuthenticator(packet);
    if (!at) return false;
    const Md5Hash digest = PacketDigest(md5, packet, *at, secret);
    std::memcpy(packet.data() + *at, digest.data(), digest.size());
    return true;
}

}  // namespace rad
