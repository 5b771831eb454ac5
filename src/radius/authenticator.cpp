/*
 * Computes and checks the MD5-based fields of RADIUS packets: passwords are hidden and revealed,
 * replies and accounting requests are signed, and accounting requests are verified. The caller
 * lends the Md5Context, and each digest begins with Reset because Final leaves the context zeroed.
 * The signing functions write into the packet in place, so they come last, once the other bytes
 * they cover are final.
 */
#include "radius/authenticator.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace rad {

void WipeBytes(void* bytes, std::size_t size) {
    volatile auto* p = static_cast<volatile std::uint8_t*>(bytes);
    for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

// Unequal lengths return at once. For equal ones the XOR of each pair is gathered into one byte,
// which stays 0 only if all pairs match; two empty spans are equal.
bool ConstantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size()) return false;
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= a[i] ^ b[i];
    return difference == 0;
}

namespace {

// MD5 of the secret followed by 16 bytes, as the password hiding chains it.
Md5Hash SecretDigest(Md5Context& md5, std::string_view secret, std::span<const std::uint8_t> block) {
    md5.Reset();
    md5.Update(secret);
    md5.Update(block);
    return md5.Final();
}

}  // namespace

std::string DecodeUserPassword(Md5Context& md5, std::span<const std::uint8_t> hidden,
                               std::string_view secret, const AuthenticatorBytes& requestAuthenticator) {
    // A 35-byte value gives 2 blocks and its last 3 bytes are ignored; below 16 bytes the result
    // is empty.
    const std::size_t blocks = hidden.size() / 16;
    if (blocks == 0) return {};
    std::string plain(blocks * 16, '\0');
    for (std::size_t i = 0; i < blocks; ++i) {
        // The first block is keyed by the request authenticator, each next one by the hidden
        // bytes before it.
        const auto key = i == 0 ? std::span<const std::uint8_t>(requestAuthenticator) : hidden.subspan((i - 1) * 16, 16);
        Md5Hash b = SecretDigest(md5, secret, key);
        for (std::size_t j = 0; j < 16; ++j) {
            plain[i * 16 + j] = static_cast<char>(hidden[i * 16 + j] ^ b[j]);
        }
        // This digest XORed with the hidden block gives the password, so it is cleared as soon as
        // it has been used.
        WipeBytes(b.data(), b.size());
    }
    const auto zero = plain.find('\0');
    if (zero != std::string::npos) {
        // resize would leave the characters after the zero in the string's buffer, so they are
        // cleared first.
        WipeBytes(plain.data() + zero, plain.size() - zero);
        plain.resize(zero);
    }
    return plain;
}

void SignResponse(Md5Context& md5, std::span<std::uint8_t> packet, std::string_view secret) {
    if (packet.size() < HeaderBytes) return;
    md5.Reset();
    // Bytes 4-19 must still hold the request authenticator here; a second call would hash the
    // first result instead.
    md5.Update(packet);
    md5.Update(secret);
    const Md5Hash digest = md5.Final();
    std::memcpy(packet.data() + 4, digest.data(), digest.size());
}

bool VerifyAccountingRequest(Md5Context& md5, const RadiusPacket& request, std::string_view secret) {
    // The header is rebuilt from the parsed fields, high byte first, so a Length of 300 becomes
    // 0x01 0x2C. Sixteen zeros then take the place of the authenticator, matching
    // SignAccountingRequest.
    const std::uint8_t head[4] = {request.Code, request.Identifier, static_cast<std::uint8_t>(request.Length >> 8),
                                  static_cast<std::uint8_t>(request.Length)};
    static constexpr std::uint8_t Zeros[16] = {};
    md5.Reset();
    md5.Update(head);
    md5.Update(Zeros);
    md5.Update(request.Attributes);
    md5.Update(secret);
    const Md5Hash expected = md5.Final();
    return ConstantTimeEqual(expected, request.Authenticator);
}

}  // namespace rad

namespace rad {

std::vector<std::uint8_t> HideUserPassword(Md5Context& md5, std::string_view password,
                                           std::string_view secret,
                                           const AuthenticatorBytes& requestAuthenticator) {
    // Rounds up to whole blocks: 16 bytes take 1, 17 take 2, and an empty password still takes 1.
    const std::size_t blocks = std::max<std::size_t>(1, (password.size() + 15) / 16);
    std::vector<std::uint8_t> hidden(blocks * 16, 0);
    std::memcpy(hidden.data(), password.data(), password.size());
    for (std::size_t i = 0; i < blocks; ++i) {
        const auto key = i == 0 ? std::span<const std::uint8_t>(requestAuthenticator)
                                : std::span<const std::uint8_t>(hidden).subspan((i - 1) * 16, 16);
        const Md5Hash b = SecretDigest(md5, secret, key);
        // Works front to back in place, since the next block is keyed by this one in its hidden
        // form.
        for (std::size_t j = 0; j < 16; ++j) hidden[i * 16 + j] ^= b[j];
    }
    return hidden;
}

void SignAccountingRequest(Md5Context& md5, std::span<std::uint8_t> packet, std::string_view secret) {
    if (packet.size() < HeaderBytes) return;
    std::fill(packet.begin() + 4, packet.begin() + 20, 0);
    md5.Reset();
    md5.Update(packet);
    md5.Update(secret);
    const Md5Hash digest = md5.Final();
    std::memcpy(packet.data() + 4, digest.data(), digest.size());
}

}  // namespace rad
