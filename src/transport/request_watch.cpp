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

std::string Heading(const UdpListener& listener, const platform::SocketAddress& source) {
    const platform::SocketAddress local = listener.LocalAddress();
    return "from " + SourceText(source) + " to the " +
           (listener.Endpoint() == 1 ? "access" : "accounting") + " port " +
           std::to_string(local.Port) + " of " + listener.Address();
}

}  // namespace

std::shared_ptr<RequestNotes> WatchAtDoor(RequestObserver& observer, const UdpListener& listener,
                                          std::span<const std::uint8_t> datagram,
                                          const platform::SocketAddress& source,
                                          const NasEntry* nas, const std::string& nasText) {
    WatchedRequest watched;
    watched.Source = source;
    if (nas != nullptr) watched.NasSection = nas->Section;
    watched.UserName = UserNameOf(datagram);
    std::shared_ptr<RequestNotes> notes = observer.Watch(watched);
    if (!notes) return notes;
    notes->Heading = Heading(listener, source);
    notes->Add(nasText);
    notes->Add(DescribePacketHidingPasswords(datagram));
    return notes;
}

void ShowStranger(RequestObserver& observer, const UdpListener& listener,
                  const platform::SocketAddress& source) {
    WatchedRequest watched;
    watched.Source = source;
    std::shared_ptr<RequestNotes> notes = observer.Watch(watched);
    if (!notes) return;
    notes->Heading = Heading(listener, source);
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
