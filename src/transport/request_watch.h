// The transport's part of a watched request: what the door knows of it (who sent it, to which
// listener, the NAS section, its attributes with the passwords hidden) and how it ended (its
// reply and to whom, or why it was dropped). Called only with a debug view, so nothing of it runs
// while nobody watches.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/route.h"
#include "radius/request_observer.h"
#include "settings/settings.h"
#include "transport/udp_listener.h"

namespace rad {

// The notes for a datagram the door let in, filled with what the door knows; null when the view
// does not show it. nas: the section it speaks for (null: none); nasText: how the trace names it.
std::shared_ptr<RequestNotes> WatchAtDoor(RequestObserver& observer, const Route& route,
                                          std::span<const std::uint8_t> datagram, const NasEntry* nas,
                                          const std::string& nasText);

// A datagram from an address no NAS section names: its block, if the view shows it, says so.
void ShowStranger(RequestObserver& observer, const Route& route);

// The request ends unanswered: why, then its block.
void FinishDropped(RequestObserver& observer, RequestNotes& notes, const std::string& why);

// The reply as it goes out, then its block.
void FinishAnswered(RequestObserver& observer, RequestNotes& notes,
                    std::span<const std::uint8_t> reply, const platform::SocketAddress& to);

}  // namespace rad
