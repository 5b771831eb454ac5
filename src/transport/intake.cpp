#include "transport/intake.h"

#include <string>
#include <utility>

#include "logging/format.h"
#include "logging/process_log.h"
#include "platform/ip_address.h"
#include "radius/attributes.h"

namespace rad {

Intake::Intake(const Settings& settings, SenderLines& lines)
    : settings_(settings), sources_(settings.Nas), lines_(lines) {}

bool Intake::Admits(const platform::SocketAddress& source, std::span<const std::uint8_t> datagram) {
    if (sources_.Knows(source.Address)) return true;
    strangers_.Lock()->Dropped.Add(source.Address);
    if (lines_.Allow(source.Address)) SayDropped(source, datagram);
    return false;
}

void Intake::SayDropped(const platform::SocketAddress& source,
                        std::span<const std::uint8_t> datagram) const {
    const std::string address = platform::AddressText(source.Address);
    std::string line =
        "Datagram from " + address + " dropped unread: no NAS section is reached from that address";
    // Settings written when the NAS-IP-Address chose the NAS: say which section this one names,
    // so a NAS behind NAT or known by its identifier is mended with one line.
    const bool sound =
        datagram.size() >= HeaderBytes && ReadUint16(&datagram[2]) == datagram.size();
    if (sound) {
        const NasNaming naming = ReadNasNaming(datagram);
        const NasEntry* named = settings_.FindNas(naming.Ip, naming.Identifier, naming.Ipv6);
        if (named != nullptr && named->Transport == NasTransport::Tls) {
            line += " (it names [" + named->Section + "], which is heard over TLS only)";
        } else if (named != nullptr) {
            line += " (it names [" + named->Section + "]: add Source=" + address + " to [" +
                    named->Section + "] if that NAS sends from there)";
        }
    }
    WriteLog(line, LevelError);
}

std::int32_t Intake::NasOf(const platform::SocketAddress& source,
                           std::span<const std::uint8_t> datagram) const {
    const NasNaming naming = ReadNasNaming(datagram);
    if (naming.Ip.empty() && naming.Ipv6.empty() && naming.Identifier.empty() &&
        !datagram.empty() && datagram[0] == CodeStatusServer) {
        return sources_.First(source.Address);
    }
    return sources_.Find(source.Address, naming.Ip, naming.Identifier, naming.Ipv6);
}

std::string Intake::NasLabel(std::int32_t index) const {
    const NasEntry* nas = settings_.NasAt(index);
    if (nas == nullptr) return "an unknown NAS";
    return "[" + (nas->Section.empty() ? nas->NasIP : nas->Section) + "]";
}

std::string Intake::NasSectionText(std::int32_t index) const {
    const NasEntry* nas = settings_.NasAt(index);
    if (nas == nullptr) return "no NAS section of its source answers to the NAS it names";
    return "NAS section [" + nas->Section + "]";
}

std::string SourceText(const platform::SocketAddress& source) {
    return platform::AddressText(source.Address) + " port " + std::to_string(source.Port);
}

void Intake::ReportStrangers() {
    const auto now = std::chrono::steady_clock::now();
    SenderTally dropped;
    {
        auto strangers = strangers_.Lock();
        if (strangers->Dropped.Empty() || now - strangers->LastReport < ReportInterval) return;
        strangers->LastReport = now;
        std::swap(dropped, strangers->Dropped);
    }
    WriteLog(
        Format("%llu datagrams from senders no NAS section is reached from dropped unread, from %s",
               static_cast<unsigned long long>(dropped.Total()), dropped.Busiest().c_str()),
        LevelError);
}

}  // namespace rad
