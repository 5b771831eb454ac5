// The hexadecimal form of bytes in the log: "01 2A FF " (every byte followed by a blank).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace rad {

std::string HexDump(std::span<const std::uint8_t> bytes);

}  // namespace rad
