// How a reply goes back: a request carries its route (common/route.h), and the lane answers
// through its channel without knowing which transport or address family it serves.
#pragma once

#include <cstdint>
#include <span>

#include "platform/udp.h"

namespace rad {

class ReplyChannel {
  public:
    virtual ~ReplyChannel() = default;
    // Sends one reply to the peer; a reply that cannot go is lost, as a datagram may be.
    virtual void Send(std::span<const std::uint8_t> bytes, const platform::SocketAddress& peer) = 0;
};

}  // namespace rad
