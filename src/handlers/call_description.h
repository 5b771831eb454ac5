// A procedure call as a debug view shows it: its inputs and its outputs by the names the
// procedure's description gives them (the password hidden), and what it decided.
#pragma once

#include <string>

#include "database/procedures.h"

namespace rad {

// "SP_NAME(USER_NAME=alice, USER_PASSWORD=**, NAS_PORT=5, ...)".
std::string DescribeCallInputs(const GatewayCall& call);
// "STATUS=0, SESSION_TIMEOUT=3600, ...": what was read into the outputs.
std::string DescribeCallOutputs(const GatewayCall& call);
// "accepted" or "rejected, status 3" (an Access-Request); "recorded" or "not recorded, status 2".
std::string DescribeDecision(const GatewayCall& call);

}  // namespace rad
