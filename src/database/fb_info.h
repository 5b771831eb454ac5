// Reading the client's information buffers: a sequence of items, each a tag, a two-byte length and
// a little-endian value, ended by isc_info_end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace rad {

// The little-endian integer of 1 to 8 bytes.
std::int64_t PortableInteger(const unsigned char* bytes, std::size_t length);
// The value of the first item with the tag, or none.
std::optional<std::int64_t> InfoItem(const unsigned char* buffer, std::size_t size, unsigned char tag);
// The values of every item with the tag; throws std::runtime_error when the buffer was too small
// for the answer (isc_info_truncated).
std::vector<std::int64_t> InfoItems(const unsigned char* buffer, std::size_t size, unsigned char tag);
// The same number as the client's transaction identifiers write it: little-endian, 4 bytes
// when it fits, else 8.
std::vector<unsigned char> PortableBytes(std::int64_t value);

}  // namespace rad
