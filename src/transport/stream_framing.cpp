#include "transport/stream_framing.h"

#include "radius/packet.h"

namespace rad {

void StreamFramer::Append(std::span<const std::uint8_t> bytes) {
    if (broken_) return;
    // What was taken goes before more comes, so the buffer holds one packet and one read at most.
    if (start_ > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

StreamFramer::Next StreamFramer::Take() {
    if (broken_) return {State::Broken, {}};
    const std::span<const std::uint8_t> rest = std::span(buffer_).subspan(start_);
    // The length field is the header's third and fourth byte.
    if (rest.size() < 4) return {};
    const std::size_t length = ReadUint16(&rest[2]);
    if (length < HeaderBytes || length > MaxPacketBytes) {
        broken_ = true;
        return {State::Broken, {}};
    }
    if (rest.size() < length) return {};
    start_ += length;
    return {State::Packet, rest.first(length)};
}

}  // namespace rad
