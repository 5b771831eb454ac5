/*
 * Decodes the client's information buffers and encodes transaction numbers. One walker checks the
 * bounds and hands each item to a visitor; InfoItem keeps the first match and InfoItems collects
 * them all.
 */
#include "database/fb_info.h"

#include <firebird/Interface.h>

#include <stdexcept>

namespace rad {
namespace {

// Walks the items; the visitor gets each tag and its value's bytes.
template <typename Visit>
void ForEachItem(const unsigned char* buffer, std::size_t size, Visit&& visit) {
    std::size_t at = 0;
    while (at < size && buffer[at] != isc_info_end) {
        const unsigned char tag = buffer[at];
        if (tag == isc_info_truncated) throw std::runtime_error("The database's answer did not fit");
        // A header or value that would run past the buffer ends the walk quietly; items already
        // visited still count.
        if (at + 3 > size) break;
        // Low byte first: the bytes 4 and 1 give 4 + 256 = 260.
        const std::size_t length = buffer[at + 1] | (static_cast<std::size_t>(buffer[at + 2]) << 8);
        at += 3;
        if (at + length > size) break;
        visit(tag, buffer + at, length);
        at += length;
    }
}

}  // namespace

std::int64_t PortableInteger(const unsigned char* bytes, std::size_t length) {
    // An empty or over-long value reads as 0, which callers cannot tell from a real 0.
    if (length == 0 || length > 8) return 0;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < length; ++i) value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    return static_cast<std::int64_t>(value);
}

std::optional<std::int64_t> InfoItem(const unsigned char* buffer, std::size_t size, unsigned char tag) {
    std::optional<std::int64_t> found;
    ForEachItem(buffer, size, [&](unsigned char t, const unsigned char* value, std::size_t length) {
        if (t == tag && !found) found = PortableInteger(value, length);
    });
    return found;
}

std::vector<std::int64_t> InfoItems(const unsigned char* buffer, std::size_t size, unsigned char tag) {
    std::vector<std::int64_t> values;
    ForEachItem(buffer, size, [&](unsigned char t, const unsigned char* value, std::size_t length) {
        if (t == tag) values.push_back(PortableInteger(value, length));
    });
    return values;
}

std::vector<unsigned char> PortableBytes(std::int64_t value) {
    const auto unsignedValue = static_cast<std::uint64_t>(value);
    // 5 becomes 05 00 00 00, while 4294967296 takes eight bytes, as does a negative number, whose
    // unsigned form is large.
    const std::size_t length = unsignedValue <= 0xFFFFFFFFu ? 4 : 8;
    std::vector<unsigned char> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>(unsignedValue >> (8 * i));
    return bytes;
}

}  // namespace rad
