#include "transport/request_watch.h"

#include "radius/dictionary.h"
#include "radius/packet.h"
#include "radius/packet_description.h"
#include "transport/intake.h"

namespace rad {
namespace {

// The User-Name as the datagram carries it, before the lane decodes anything.
std::string_view UserNameOf(std::span<const std::uint8_t> datagram) {
    if (datagram.size() < HeaderBytes) return {};
    AttributeCursor cursor(datagram.subspan(HeaderBytes));
    while (const auto attribute = cursor.Next()) {
        if ((*attribute)[0] != AttrUserName) continue;
        const auto value = attribute->subspan(2);
        return {reinterpret_cast<const char*>(value.data()), value.size()};
    }
    return {};
}

std::string Heading(const Route& route) {
    std::string to = route.Endpoint == EndpointKind::Tls        ? "the TLS port"
                     : route.Endpoint == EndpointKind::Access ? "the access port"
                                                              : "the accounting port";
    const std::shared_ptr<ReplyChannel> channel = route.Channel.lock();
    if (const auto* listener = dynamic_cast<const UdpListener*>(channel.get())) {
        to += " " + std::to_string(listener->LocalAddress().Port) + " of " + listener->Address();
    }
    return "from " + SourceText(route.Source) + " to " + to;
}

}  // namespace

std::shared_ptr<RequestNotes> WatchAtDoor(RequestObserver& observer, const Route& route,
                                          std::span<const std::uint8_t> datagram, const NasEntry* nas,
                                          const std::string& nasText) {
    WatchedRequest watched;
    watched.Source = route.Source;
    if (nas != nullptr) watched.NasSection = nas->Section;
    watched.UserName = UserNameOf(datagram);
    std::shared_ptr<RequestNotes> notes = observer.Watch(watched);
    if (!notes) return notes;
    notes->Heading = Heading(route);
    notes->Add(nasText);
    notes->Add(DescribePacketHidingPasswords(datagram));
    return notes;
}

void ShowStranger(RequestObserver& observer, const Route& route) {
    WatchedRequest watched;
    watched.Source = route.Source;
    std::shared_ptr<RequestNotes> notes = observer.Watch(watched);
    if (!notes) return;
    notes->Heading = Heading(route);
    FinishDropped(observer, *notes, "no NAS section names its source address: dropped unread");
}

void FinishDropped(RequestObserver& observer, RequestNotes& notes, const std::string& why) {
    notes.Add("no reply: " + why);
    observer.Finish(notes);
}

void FinishAnswered(RequestObserver& observer, RequestNotes& notes,
                    std::span<const std::uint8_t> reply, const platform::SocketAddress& to) {
    notes.Add("reply to " + SourceText(to) + ": " + DescribePacket(reply));
    observer.Finish(notes);
}

}  // namespace rad
