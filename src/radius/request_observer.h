// What a debug view sees of requests: one is handed to the transport when it is made (none: nobody
// watches, and a request costs a pointer test). The door and the lane ask it whether it shows a
// request; the one it shows carries its notes, which the lane, the handlers and the reply fill in
// order, and which go to the view as one block when the request is answered or dropped.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/udp.h"

namespace rad {

// One request's way, line by line, as it goes.
struct RequestNotes {
    std::string Stamp;    // when the view first saw it
    std::string Heading;  // the request and who sent it
    std::vector<std::string> Lines;
    void Add(std::string line) { Lines.push_back(std::move(line)); }
};

// What a view can tell a request by before it shows it.
struct WatchedRequest {
    platform::SocketAddress Source;
    std::string_view NasSection;  // empty: no section answers to it
    std::string_view UserName;    // empty: it names none
};

class RequestObserver {
  public:
    virtual ~RequestObserver() = default;
    // Notes to fill for a request it shows; null for one it does not. Any receiver or lane.
    virtual std::shared_ptr<RequestNotes> Watch(const WatchedRequest& request) = 0;
    // The request is answered or dropped: its block goes out, whole. Neither raises: a request's
    // way never depends on its view.
    virtual void Finish(const RequestNotes& notes) = 0;
};

}  // namespace rad
