// The two request handlers, functions of (request, settings) that say what to ask the billing
// database, and of its answer that say what to reply: an Access-Request becomes the database's
// decision as an Access-Accept or Access-Reject; an Accounting-Request is verified, recorded and
// acknowledged only once recorded. Neither sends, signs nor commits anything itself.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "database/billing_gateway.h"
#include "handlers/sender_state.h"
#include "radius/request.h"
#include "settings/settings.h"

namespace rad {

// A request before its database call: the call its handler prepared, or, without one, the
// outcome it reached already (a NAS that matches no entry, a malformed H.323 time, an
// authenticator that does not verify).
struct PreparedRequest {
    std::optional<GatewayCall> Call;
    Outcome Result;
};

// senders: what is known of the NAS between requests, and the limiter of the lines a sender
// could repeat at will.
PreparedRequest PrepareAccessRequest(const Request& request, const Settings& settings, SenderState& senders);
Outcome FinishAccessRequest(const Request& request, const Settings& settings, const GatewayCall& call);
PreparedRequest PrepareAccountingRequest(const Request& request, const Settings& settings, SenderState& senders);
Outcome FinishAccountingRequest(const Request& request, const GatewayCall& call);
// A Status-Server (RFC 5997) from a known NAS with a right Message-Authenticator: answered on the
// port it came to, never with a database call.
Outcome HandleStatusServer(const Request& request, const Settings& settings, SenderState& senders);

// Requests taken from one partition's queue together: each prepared in arrival order, the calls
// for one database section run as one group on that partition's connections (one transaction,
// one commit; a group of one is the call alone), then each finished. The outcomes are in the
// requests' order; nothing is answered before its group has committed.
std::vector<Outcome> HandleRequests(std::span<const Request> requests, const Settings& settings,
                                    BillingGateway& gateway, SenderState& senders, std::size_t partition = 0);

}  // namespace rad
