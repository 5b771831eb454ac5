// The hexadecimal form of bytes in the log: "01 2A FF " (every byte followed by a blank).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace rad {

std::string HexDump(std::span<const std::uint8_t> bytes);

// The same for a received packet, but the value bytes of every User-Password attribute show as
// "**": a trace together with the settings file must not give away subscribers' passwords.
// Attributes are found as far as the chain holds; the type and length bytes stay.
std::string HexDumpHidingPasswords(std::span<const std::uint8_t> packet);

}  // namespace rad
