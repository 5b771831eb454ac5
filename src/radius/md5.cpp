/*
 * Computes MD5 over a stream: Update gathers input into 64-byte blocks, Transform mixes each full
 * block into the four state words, and Final pads, reads out the digest and clears the context.
 * Reset must come before the next digest, because a cleared context holds zeros and not the
 * starting values. How the input is split over Update calls does not change the result.
 */
#include "radius/md5.h"

#include <cstring>

namespace rad {
namespace {

// n comes from Shift and lies between 4 and 23, so neither shift reaches 32, which would be
// undefined.
constexpr std::uint32_t RotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The additive constants: floor(abs(sin(i + 1)) * 2^32).
constexpr std::uint32_t T[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};

constexpr int Shift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

}  // namespace

void Md5Context::Reset() {
    state_[0] = 0x67452301;
    state_[1] = 0xefcdab89;
    state_[2] = 0x98badcfe;
    state_[3] = 0x10325476;
    count_[0] = count_[1] = 0;
    std::memset(buffer_, 0, sizeof buffer_);
}

void Md5Context::Wipe() {
    // The volatile pointer keeps these writes even in the destructor, after which nothing reads
    // the object.
    volatile std::uint8_t* p = reinterpret_cast<volatile std::uint8_t*>(this);
    for (std::size_t i = 0; i < sizeof *this; ++i) p[i] = 0;
}

void Md5Context::Transform(const std::uint8_t* block) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        // Words are put together low byte first whatever the machine's own order: 01 02 03 04
        // becomes 0x04030201.
        x[i] = static_cast<std::uint32_t>(block[i * 4]) |
               static_cast<std::uint32_t>(block[i * 4 + 1]) << 8 |
               static_cast<std::uint32_t>(block[i * 4 + 2]) << 16 |
               static_cast<std::uint32_t>(block[i * 4 + 3]) << 24;
    }
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        int k;
        // Each 16 steps switch the mixing function, the order of the message words and the row of
        // shifts. Step 17 is in round 1, takes word (5 * 17 + 1) % 16 = 6 and rotates by 9.
        const int round = i / 16;
        switch (round) {
            case 0:
                f = (b & c) | (~b & d);
                k = i;
                break;
            case 1:
                f = (b & d) | (c & ~d);
                k = (5 * i + 1) % 16;
                break;
            case 2:
                f = b ^ c ^ d;
                k = (3 * i + 5) % 16;
                break;
            default:
                f = c ^ (b | ~d);
                k = (7 * i) % 16;
                break;
        }
        const std::uint32_t next = b + RotateLeft(a + f + T[i] + x[k], Shift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    // The words are a copy of the block, which may hold a secret.
    volatile std::uint32_t* wipe = x;
    for (int i = 0; i < 16; ++i) wipe[i] = 0;
}

void Md5Context::Update(std::span<const std::uint8_t> bytes) {
    // The count is in bits; 80 bytes so far are 640 bits, which leaves 16 bytes in the buffer.
    std::size_t index = (count_[0] >> 3) & 0x3F;
    const auto bits = static_cast<std::uint64_t>(bytes.size()) << 3;
    const std::uint32_t low = count_[0];
    count_[0] += static_cast<std::uint32_t>(bits);
    // A sum below the old value means the low half wrapped, so a carry goes into the high half.
    count_[1] += static_cast<std::uint32_t>(bits >> 32) + (count_[0] < low ? 1 : 0);

    std::size_t i = 0;
    const std::size_t room = 64 - index;
    // With 16 bytes buffered and 200 arriving, 48 fill the buffer, two blocks are hashed straight
    // from the input, and the last 24 are kept.
    if (bytes.size() >= room) {
        std::memcpy(buffer_ + index, bytes.data(), room);
        Transform(buffer_);
        for (i = room; i + 63 < bytes.size(); i += 64) Transform(bytes.data() + i);
        index = 0;
    }
    if (i < bytes.size()) std::memcpy(buffer_ + index, bytes.data() + i, bytes.size() - i);
}

Md5Hash Md5Context::Final() {
    std::uint8_t length[8];
    // The length is saved before padding, because the Update calls below add to the count.
    for (int i = 0; i < 4; ++i) {
        length[i] = static_cast<std::uint8_t>(count_[0] >> (8 * i));
        length[i + 4] = static_cast<std::uint8_t>(count_[1] >> (8 * i));
    }
    const std::size_t index = (count_[0] >> 3) & 0x3F;
    // Pads up to 56 bytes into a block, leaving 8 for the length: 20 buffered bytes need 36, while
    // 60 need 60 and run into another block. The largest case, 56, needs 64, the size of Padding.
    const std::size_t padding = index < 56 ? 56 - index : 120 - index;
    static constexpr std::uint8_t Padding[64] = {0x80};
    Update({Padding, padding});
    Update({length, 8});
    Md5Hash digest;
    for (int i = 0; i < 16; ++i) digest[i] = static_cast<std::uint8_t>(state_[i / 4] >> (8 * (i % 4)));
    Wipe();
    return digest;
}

Md5Hash Md5Digest(Md5Context& context, std::span<const std::uint8_t> bytes) {
    context.Reset();
    context.Update(bytes);
    return context.Final();
}

Md5Hash Md5Digest(std::span<const std::uint8_t> bytes) {
    Md5Context context;
    return Md5Digest(context, bytes);
}

}  // namespace rad
