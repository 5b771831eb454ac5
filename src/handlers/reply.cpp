/*
 * Finds a request's NAS, signs and sends its reply, and writes the timing and statistics lines
 * around it. The analyser carries what these steps share: the digest context, the request's source
 * and endpoint, and its place in the queue. A NAS has to be found first, because its secret signs
 * the reply.
 */
#include "handlers/reply.h"

#include <charconv>

#include "logging/format.h"
#include "logging/process_log.h"
#include "logging/win1251.h"
#include "platform/clock.h"
#include "radius/authenticator.h"
#include "radius/hexdump.h"
#include "transport/clock.h"
#include "transport/radius_transport.h"

namespace rad {
namespace {

constexpr Win1251Text UnknownNas = u8"Такой NAS не зарегестрирован (NAS_IP_ADDRESS=%s, NAS_IDENTIFIER=%s)";

}  // namespace

const NasEntry& FindRequestNas(const AttributeStore& attributes) {
    const std::string ip = attributes.GetAttrAddress(AttrNasIpAddress);
    const std::string identifier = attributes.GetAttrString(AttrNasIdentifier);
    const NasEntry* nas = FindNas(ip, identifier);
    if (nas == nullptr) throw RequestError(FormatText(UnknownNas.CStr(), ip.c_str(), identifier.c_str()));
    return *nas;
}

// Code 0 means that the name is no standard attribute, so it is looked up among Cisco's values.
std::string ConferenceId(const AttributeStore& attributes, const std::string& attributeName) {
    const std::uint8_t code = AttributeCodeByName(attributeName);
    return code != 0 ? attributes.GetAttrString(code) : attributes.GetCiscoValue(attributeName);
}

// The response authenticator is a digest over the packet followed by the secret, so the secret is
// appended only for signing. A 20-byte reply with an 8-byte secret makes a buffer of 28 bytes, of
// which 20 are sent and 8 wiped.
void SignAndSend(Analyser& analyser, PacketWriter& reply, const NasEntry& nas) {
    // The size has to be read before Take empties the writer and the secret lengthens the buffer.
    const std::size_t length = reply.Size();
    std::vector<std::uint8_t> buffer = reply.Take();
    buffer.insert(buffer.end(), nas.SharedSecret.begin(), nas.SharedSecret.end());
    SignResponse(analyser.Md5, buffer);
    const std::span<const std::uint8_t> packet(buffer.data(), length);
    if (LogLevelEnabled(LevelTrace)) {
        WriteLog("client digest=" + HexDump(analyser.RequestAuthenticator), LevelTrace);
        // Bytes 4 to 19 of a RADIUS packet are its authenticator, after the code, the identifier
        // and the length.
        WriteLog("digest=" + HexDump(packet.subspan(4, 16)), LevelTrace);
        WriteLog("Pack to RADIUS-client: " + HexDump(packet), LevelTrace);
    }
    analyser.Owner().SendPacket(analyser.RequestEndpoint, packet, analyser.RequestSource);
    WipeBytes(buffer.data() + length, buffer.size() - length);
}

void LogTiming(const char* format) {
    if (!LogLevelEnabled(LevelTrace)) return;
    WriteLog(FormatText(format, static_cast<long long>(MicrosecondClock() - DequeueClock)), LevelTrace);
}

void LogStatistics(const Analyser& analyser, const char* kind) {
    if (!LogLevelEnabled(LevelQueue)) return;
    const auto sinceReception = static_cast<std::int32_t>(platform::TickCount() - analyser.ReceiveTick);
    WriteLog(Format("%-5d %-20s %-12d %-12d %-12d", analyser.RequestIdentifier, kind, sinceReception,
                    analyser.QueuePosition, analyser.QueueLength()),
             LevelQueue);
}

std::int32_t ParseDisconnectCause(std::string_view text) {
    if (text.empty()) return -1;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // Parsing must reach the end of the text: "1F" gives 31, while "1G" stops early and gives -1.
    if (error != std::errc() || end != text.data() + text.size()) return -1;
    return static_cast<std::int32_t>(value);
}

}  // namespace rad
