// Where a request came from and where its reply goes, as one value: the channel that heard it
// (a listener, or for a transport with connections the connection), its sender and the kind of
// endpoint it came to. The route only watches its channel: a connection that has closed is gone
// from it, and a reply for it is dropped, never written through what is left.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "common/reply_channel.h"
#include "platform/udp.h"

namespace rad {

// The access and the accounting port of a UDP address, or a TLS connection, which carries both;
// a request's kind of endpoint decides how a Status-Server is answered and is part of what tells
// an accounting request from its copies.
enum class EndpointKind : std::uint8_t { Access = 1, Accounting = 2, Tls = 3 };

struct Route {
    std::weak_ptr<ReplyChannel> Channel;
    platform::SocketAddress Source;
    EndpointKind Endpoint = EndpointKind::Access;

    // Sends the reply back the way the request came; false when that channel has closed.
    bool Reply(std::span<const std::uint8_t> bytes) const {
        const std::shared_ptr<ReplyChannel> channel = Channel.lock();
        if (!channel) return false;
        channel->Send(bytes, Source);
        return true;
    }
};

}  // namespace rad
