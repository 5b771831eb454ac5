// A packet as one readable line, for the trace of the replies beside their hex dump.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace rad {

// "Access-Accept 42: Class=1, Session-Timeout=3600, Message-Authenticator=<16 bytes>": the code
// by name, the Identifier, and each attribute as the dictionary renders it (texts escaped as the
// log escapes a sender's bytes, an attribute the dictionary does not name by its number and
// length). A packet whose attributes do not add up says so after those that do.
std::string DescribePacket(std::span<const std::uint8_t> packet);
// The same for a received packet, a User-Password or CHAP-Password showing as "**".
std::string DescribePacketHidingPasswords(std::span<const std::uint8_t> packet);

}  // namespace rad
