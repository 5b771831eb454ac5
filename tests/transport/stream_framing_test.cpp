// How packets are cut from a stream: each case feeds the reads as they came and expects the
// packets (by their Identifier) and whether the connection must close.
#include "transport/stream_framing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace rad {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A packet of this length whose Identifier is id: code, Identifier, length, then zeros.
Bytes Packet(std::uint8_t id, std::size_t length) {
    Bytes p(length, 0);
    p[0] = 1;   // Access-Request
    p[1] = id;  // Identifier
    p[2] = static_cast<std::uint8_t>(length >> 8);
    p[3] = static_cast<std::uint8_t>(length & 0xFF);
    return p;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes Slice(const Bytes& b, std::size_t from, std::size_t to) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
}

TEST(StreamFramerTest, CutsPacketsAsTheirHeadersSay) {
    const Bytes a = Packet(1, 20);
    const Bytes b = Packet(2, 38);
    const Bytes largest = Packet(3, 4096);
    Bytes badLength = Packet(4, 20);
    badLength[3] = 19;  // shorter than a header
    const Bytes oversize = Packet(5, 4097);
    struct Case {
        const char* name;
        std::vector<Bytes> reads;
        std::vector<std::uint8_t> packets;  // Identifiers, in order
        bool broken;
        std::size_t pending;  // bytes held at the end
    };
    const Case cases[] = {
        {"one whole packet", {a}, {1}, false, 0},
        {"the largest packet", {largest}, {3}, false, 0},
        {"split inside the length field", {Slice(b, 0, 3), Slice(b, 3, 38)}, {2}, false, 0},
        {"split across three reads", {Slice(b, 0, 10), Slice(b, 10, 30), Slice(b, 30, 38)}, {2}, false, 0},
        {"two in one read", {Join({a, b})}, {1, 2}, false, 0},
        {"one and a half, then the rest", {Join({a, Slice(b, 0, 7)}), Slice(b, 7, 38)}, {1, 2}, false, 0},
        {"a packet not yet whole", {Slice(b, 0, 21)}, {}, false, 21},
        {"a length shorter than a header", {badLength}, {}, true, 20},
        {"a length of zero after a good packet", {Join({a, Bytes(4, 0)})}, {1}, true, 4},
        {"an oversize packet", {Slice(oversize, 0, 100)}, {}, true, 100},
        {"nothing after the break is read", {Join({badLength, a}), a}, {}, true, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamFramer framer;
        std::vector<std::uint8_t> seen;
        bool broken = false;
        for (const Bytes& read : c.reads) {
            framer.Append(read);
            for (;;) {
                const StreamFramer::Next next = framer.Take();
                if (next.Is == StreamFramer::State::NeedMore) break;
                if (next.Is == StreamFramer::State::Broken) {
                    broken = true;
                    break;
                }
                seen.push_back(next.Packet[1]);
            }
        }
        EXPECT_EQ(seen, c.packets);
        EXPECT_EQ(broken, c.broken);
        EXPECT_EQ(framer.Pending(), c.pending);
    }
}

}  // namespace
}  // namespace rad
