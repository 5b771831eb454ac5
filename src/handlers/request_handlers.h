// The two request handlers: an Access-Request becomes the database's decision as an
// Access-Accept or Access-Reject; an Accounting-Request is verified, recorded and acknowledged
// only once recorded.
#pragma once

#include "database/billing_gateway.h"
#include "transport/analyser.h"

namespace rad {

// Both raise RequestError when no NAS matches (and on a malformed H.323 time); the analyser
// loop logs it and no reply goes out.
void HandleAccessRequest(Analyser& analyser, BillingGateway& gateway);
void HandleAccountingRequest(Analyser& analyser, BillingGateway& gateway);

}  // namespace rad
