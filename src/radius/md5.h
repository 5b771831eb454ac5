// MD5 as RFC 1321 defines it; the system carries its own.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace rad {

using Md5Hash = std::array<std::uint8_t, 16>;

// One context serves every digest of its owner; each digest starts it afresh and leaves it
// zeroed, so nothing of a secret stays behind between digests.
class Md5Context {
public:
    Md5Context() { Reset(); }
    ~Md5Context() { Wipe(); }
    Md5Context(const Md5Context&) = delete;
    Md5Context& operator=(const Md5Context&) = delete;

    void Reset();
    void Update(std::span<const std::uint8_t> bytes);
    void Update(std::string_view text) { Update({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}); }
    Md5Hash Final();

private:
    void Transform(const std::uint8_t* block);
    void Wipe();

    std::uint32_t state_[4];
    std::uint32_t count_[2];  // bits hashed so far, low half first
    std::uint8_t buffer_[64];
};

Md5Hash Md5Digest(Md5Context& context, std::span<const std::uint8_t> bytes);
Md5Hash Md5Digest(std::span<const std::uint8_t> bytes);

}  // namespace rad
