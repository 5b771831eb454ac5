#include <array>

#include "handlers/request_fields.h"
#include "handlers/request_handlers.h"
#include "radius/message_authenticator.h"

namespace rad {

// A probe that names no NAS speaks for its source's first section: the door chose it so.
Outcome HandleStatusServer(const Request& request, const Settings& settings, SenderState& senders) {
    Outcome outcome;
    const NasEntry* nas = settings.NasAt(request.NasIndex);
    if (nas == nullptr) return outcome;
    outcome.Nas = NasName(*nas);
    if (!MessageAuthenticatorAllows(request, *nas, true, senders)) {
        outcome.Trouble = "Message-Authenticator";
        return outcome;
    }
    // Alive: an Access-Accept on the access port and over TLS, an Accounting-Response on the
    // accounting port.
    const bool access = request.Route.Endpoint != EndpointKind::Accounting;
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
