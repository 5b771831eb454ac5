// The two request handlers, functions of (request, settings, gateway) that return what to
// answer: an Access-Request becomes the database's decision as an Access-Accept or
// Access-Reject; an Accounting-Request is verified, recorded and acknowledged only once recorded.
// Neither sends, signs nor commits anything itself.
#pragma once

#include "database/billing_gateway.h"
#include "radius/request.h"
#include "settings/settings.h"

namespace rad {

// A NAS that matches no entry, or a malformed H.323 time, ends the request without a reply and
// with its Failure; an Access-Request that ends so has no statistics line.
Outcome HandleAccessRequest(const Request& request, const Settings& settings, BillingGateway& gateway);
Outcome HandleAccountingRequest(const Request& request, const Settings& settings, BillingGateway& gateway);

}  // namespace rad
