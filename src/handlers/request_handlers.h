// The two request handlers: an Access-Request becomes the database's decision as an
// Access-Accept or Access-Reject; an Accounting-Request is verified, recorded and acknowledged
// only once recorded.
#pragma once

#include "database/cdb.h"
#include "transport/analyser.h"

namespace rad {

// Both raise RequestError when no NAS matches (and on a malformed H.323 time); the analyser
// loop logs it and no reply goes out.
void HandleAccessRequest(TAnalizzThread& analyser, TdmCDB& gateway);
void HandleAccountingRequest(TAnalizzThread& analyser, TdmCDB& gateway);

}  // namespace rad
