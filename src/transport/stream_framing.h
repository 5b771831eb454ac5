// RADIUS over a stream (TLS): packets back to back, each as long as its own header says. A
// length the header cannot mean (shorter than a header, longer than a packet may be) leaves no
// way to find the next packet, so the connection it came on is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace rad {

class StreamFramer {
  public:
    enum class State {
        NeedMore,  // no whole packet yet
        Packet,    // Packet holds the next one, valid until the next call
        Broken,    // a malformed or oversize length: close the connection
    };
    struct Next {
        State Is = State::NeedMore;
        std::span<const std::uint8_t> Packet;
    };

    // Bytes as one read from the connection gave them.
    void Append(std::span<const std::uint8_t> bytes);
    // The next whole packet, if the bytes so far hold one. Once broken, always broken.
    Next Take();
    // Bytes held for a packet not yet whole.
    std::size_t Pending() const { return buffer_.size() - start_; }

  private:
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;  // where the next packet begins in buffer_
    bool broken_ = false;
};

}  // namespace rad
