// What both request handlers share: the NAS lookup, the conference id, the signed reply with its
// trace lines, and the statistics line of the queue log.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "radius/packet_writer.h"
#include "settings/settings.h"
#include "transport/analyser.h"

namespace rad {

// A request that ends without a reply; the analyser loop logs its message.
class RequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The NAS by the request's NAS-IP-Address and NAS-Identifier; raises RequestError for none.
const NasEntry& FindRequestNas(const AttributeStore& attributes);

// The conference id from the attribute the NAS names: a standard one by its code, else Cisco's.
std::string ConferenceId(const AttributeStore& attributes, const std::string& attributeName);

// Signs the reply with the NAS's secret, logs both digests and the packet, and sends it from the
// endpoint the request came on to where it came from. The secret never leaves the server.
void SignAndSend(Analyser& analyser, PacketWriter& reply, const NasEntry& nas);

// The microseconds since the datagram was taken from the queue, in the handler's opening line.
void LogTiming(const char* format);

// One line of the QUEUE file: identifier, kind, ms since reception, queued ahead, queued now.
void LogStatistics(const Analyser& analyser, const char* kind);

// Cisco's hexadecimal disconnect cause (at most 32 bits, no prefix, no blanks); -1 for none.
std::int32_t ParseDisconnectCause(std::string_view text);

}  // namespace rad
