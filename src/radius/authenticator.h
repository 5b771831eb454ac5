// What binds an exchange to the secret a NAS shares with us (RFC 2865 section 3 and 5.2,
// RFC 2866 section 3): the hidden User-Password, the Response Authenticator of every reply and
// the Request Authenticator of an Accounting-Request.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "radius/md5.h"
#include "radius/packet.h"

namespace rad {

// Reveals a User-Password value; only whole 16-byte blocks are decoded, and the text ends at
// the first zero byte.
std::string DecodeUserPassword(Md5Context& md5, std::span<const std::uint8_t> hidden,
                               std::string_view secret, const AuthenticatorBytes& requestAuthenticator);

// packet is the reply with the request authenticator in bytes 4-19; they become the MD5 of the
// packet followed by the secret.
void SignResponse(Md5Context& md5, std::span<std::uint8_t> packet, std::string_view secret);

// True when the request's Authenticator is the one a NAS computes with this secret.
bool VerifyAccountingRequest(Md5Context& md5, const RadiusPacket& request,
                             std::string_view secret);

// Compares without an early exit, so timing tells nothing about where they differ.
bool ConstantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// Overwrites bytes in a way the compiler may not drop.
void WipeBytes(void* bytes, std::size_t size);


// The client's side, for requests of our own making (tests, load generator).
// Hides a password as RFC 2865 section 5.2 says, zero-padded to whole 16-byte blocks.
std::vector<std::uint8_t> HideUserPassword(Md5Context& md5, std::string_view password,
                                           std::string_view secret,
                                           const AuthenticatorBytes& requestAuthenticator);
// Writes an Accounting-Request's Request Authenticator into a finished packet.
void SignAccountingRequest(Md5Context& md5, std::span<std::uint8_t> packet, std::string_view secret);

}  // namespace rad
