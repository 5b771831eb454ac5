#include "radius/authenticator.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace rad {

void WipeBytes(void* bytes, std::size_t size) {
    volatile auto* p = static_cast<volatile std::uint8_t*>(bytes);
    for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

bool ConstantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size()) return false;
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= a[i] ^ b[i];
    return difference == 0;
}

std::string DecodeUserPassword(Md5Context& md5, std::span<const std::uint8_t> hidden,
                               std::string_view secret, const AuthenticatorBytes& requestAuthenticator) {
    const std::size_t blocks = hidden.size() / 16;
    if (blocks == 0) return {};
    std::vector<std::uint8_t> key(secret.size() + 16);
    std::memcpy(key.data(), secret.data(), secret.size());
    std::memcpy(key.data() + secret.size(), requestAuthenticator.data(), 16);
    std::string plain(blocks * 16, '\0');
    for (std::size_t i = 0; i < blocks; ++i) {
        Md5Hash b = Md5Digest(md5, key);
        for (std::size_t j = 0; j < 16; ++j) {
            plain[i * 16 + j] = static_cast<char>(hidden[i * 16 + j] ^ b[j]);
        }
        // The next block is keyed by the secret and this block's hidden bytes.
        std::memcpy(key.data() + secret.size(), hidden.data() + i * 16, 16);
        WipeBytes(b.data(), b.size());
    }
    WipeBytes(key.data(), key.size());
    const auto zero = plain.find('\0');
    if (zero != std::string::npos) {
        WipeBytes(plain.data() + zero, plain.size() - zero);
        plain.resize(zero);
    }
    return plain;
}

void SignResponse(Md5Context& md5, std::span<std::uint8_t> buffer) {
    if (buffer.size() < HeaderBytes) return;
    const Md5Hash digest = Md5Digest(md5, buffer);
    std::memcpy(buffer.data() + 4, digest.data(), digest.size());
}

bool VerifyAccountingRequest(Md5Context& md5, const RadiusPacket& request,
                             std::string_view secret) {
    std::vector<std::uint8_t> input(HeaderBytes + request.AttributesLength + secret.size(), 0);
    input[0] = request.Code;
    input[1] = request.Identifier;
    input[2] = static_cast<std::uint8_t>(request.Length >> 8);
    input[3] = static_cast<std::uint8_t>(request.Length);
    std::memcpy(input.data() + HeaderBytes, request.Attributes.data(), request.AttributesLength);
    std::memcpy(input.data() + HeaderBytes + request.AttributesLength, secret.data(), secret.size());
    const Md5Hash expected = Md5Digest(md5, input);
    WipeBytes(input.data(), input.size());
    return ConstantTimeEqual(expected, request.Authenticator);
}

}  // namespace rad

namespace rad {

std::vector<std::uint8_t> HideUserPassword(Md5Context& md5, std::string_view password,
                                           std::string_view secret,
                                           const AuthenticatorBytes& requestAuthenticator) {
    const std::size_t blocks = std::max<std::size_t>(1, (password.size() + 15) / 16);
    std::vector<std::uint8_t> hidden(blocks * 16, 0);
    std::memcpy(hidden.data(), password.data(), password.size());
    std::vector<std::uint8_t> key(secret.begin(), secret.end());
    key.insert(key.end(), requestAuthenticator.begin(), requestAuthenticator.end());
    for (std::size_t i = 0; i < blocks; ++i) {
        const Md5Hash b = Md5Digest(md5, key);
        for (std::size_t j = 0; j < 16; ++j) hidden[i * 16 + j] ^= b[j];
        std::memcpy(key.data() + secret.size(), hidden.data() + i * 16, 16);
    }
    return hidden;
}

void SignAccountingRequest(Md5Context& md5, std::span<std::uint8_t> packet, std::string_view secret) {
    if (packet.size() < HeaderBytes) return;
    std::vector<std::uint8_t> input(packet.begin(), packet.end());
    std::fill(input.begin() + 4, input.begin() + 20, 0);
    input.insert(input.end(), secret.begin(), secret.end());
    const Md5Hash digest = Md5Digest(md5, input);
    std::memcpy(packet.data() + 4, digest.data(), digest.size());
}

}  // namespace rad
