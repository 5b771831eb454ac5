// The Message-Authenticator attribute (RFC 3579 section 3.2, RFC 5080 section 2.2.2): an
// HMAC-MD5 of the whole packet keyed with the shared secret, which binds a reply to its request
// and its secret beyond the MD5 Response Authenticator (CVE-2024-3596).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "radius/md5.h"

namespace rad {

inline constexpr std::size_t MessageAuthenticatorBytes = 16;

// HMAC-MD5 (RFC 2104) of the bytes, keyed with the secret.
Md5Hash HmacMd5(Md5Context& md5, std::string_view key, std::span<const std::uint8_t> bytes);

// Whether the packet has a Message-Authenticator attribute at all, of whatever length.
bool CarriesMessageAuthenticator(std::span<const std::uint8_t> packet);
// Where the value of the packet's first Message-Authenticator starts; none when it has none or
// its length is not 18.
std::optional<std::size_t> FindMessageAuthenticator(std::span<const std::uint8_t> packet);

// Whether a request's Message-Authenticator is the one its NAS computes with this secret: over
// the packet with the value zeroed, and for an Accounting-Request the authenticator field too.
bool VerifyMessageAuthenticator(Md5Context& md5, std::span<const std::uint8_t> packet, std::string_view secret);

// Fills the Message-Authenticator of a packet whose authenticator field already holds what the
// digest is taken over (for a reply: the request's authenticator). False when it has none.
bool SignMessageAuthenticator(Md5Context& md5, std::span<std::uint8_t> packet, std::string_view secret);

}  // namespace rad
