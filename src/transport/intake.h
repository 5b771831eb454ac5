// The door: what is decided from a datagram alone, before anything of it is queued. Who sent it
// (a NAS section must be reached from its source address, else it is dropped unread, counted and
// said in a limited line) and which NAS section it speaks for among those its source may use.
// A stranger costs a lookup and a counter, never a database call and never an unbounded line.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "common/lock_guarded.h"
#include "logging/sender_lines.h"
#include "logging/sender_tally.h"
#include "platform/udp.h"
#include "settings/nas_sources.h"
#include "settings/settings.h"

namespace rad {

// "192.0.2.7 port 1645", "2001:db8::7 port 1645": an address and port as its family writes it.
std::string SourceText(const platform::SocketAddress& source);

class Intake {
public:
    // Both must outlive the intake.
    Intake(const Settings& settings, SenderLines& lines);

    // Whether a datagram from this address may be read at all; one that may not is counted and
    // said (as the limiter allows, with the section it names, so an operator can mend the
    // settings). Any receiver.
    bool Admits(const platform::SocketAddress& source, std::span<const std::uint8_t> datagram);
    // The NAS section, by its place in the settings, that an admitted datagram speaks for; -1
    // for none. A Status-Server that names no NAS speaks for its source's first section.
    std::int32_t NasOf(const platform::SocketAddress& source, std::span<const std::uint8_t> datagram) const;
    // How the reports name a NAS section: "[NAS_x]", or "an unknown NAS" for -1.
    std::string NasLabel(std::int32_t index) const;
    // How the trace names it: "NAS section [NAS_x]", or that none answers to the request.
    std::string NasSectionText(std::int32_t index) const;
    // While strangers send, every ReportInterval: how many datagrams and the busiest senders.
    void ReportStrangers();

    static constexpr std::chrono::seconds ReportInterval{10};

private:
    void SayDropped(const platform::SocketAddress& source, std::span<const std::uint8_t> datagram) const;

    const Settings& settings_;
    NasSources sources_;
    SenderLines& lines_;
    struct Strangers {
        SenderTally Dropped;
        std::chrono::steady_clock::time_point LastReport{};
    };
    LockGuarded<Strangers> strangers_;
};

}  // namespace rad
