#include <array>

#include "handlers/request_fields.h"
#include "handlers/request_handlers.h"
#include "radius/message_authenticator.h"

namespace rad {
namespace {

// A probe need not name its NAS; then the address it came from does.
const NasEntry* ProbingNas(const Request& request, const Settings& settings) {
    const std::string ip = request.Attributes.GetAttrAddress(AttrNasIpAddress);
    const std::string identifier = request.Attributes.GetAttrString(AttrNasIdentifier);
    if (!ip.empty() || !identifier.empty()) return settings.FindNas(ip, identifier);
    return settings.FindNas(RenderAddress(request.Source.Address), "");
}

}  // namespace

Outcome HandleStatusServer(const Request& request, const Settings& settings, LogLimiter& limiter) {
    Outcome outcome;
    const NasEntry* nas = ProbingNas(request, settings);
    if (nas == nullptr) return outcome;
    outcome.Nas = NasName(*nas);
    if (!MessageAuthenticatorAllows(request, *nas, true, limiter)) {
        outcome.Trouble = "Message-Authenticator";
        return outcome;
    }
    // Alive: an Access-Accept on the access port, an Accounting-Response on the accounting port.
    const bool access = request.Endpoint == 1;
    PacketWriter& reply = outcome.Reply.emplace(access ? CodeAccessAccept : CodeAccountingResponse,
                                                request.Packet.Identifier, request.Packet.Authenticator);
    if (access) {
        reply.Add(AttrMessageAuthenticator, std::array<std::uint8_t, MessageAuthenticatorBytes>{});
        outcome.MessageAuthenticator = true;
    }
    outcome.Secret = nas->SharedSecret;
    return outcome;
}

}  // namespace rad
