// The requests a simulated voice gateway sends, built with the server's own codec.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "radius/packet.h"

namespace loadgen {

using Bytes = std::vector<std::uint8_t>;

struct CallData {
    std::string User;
    std::string Password;
    std::string ConfId;
    std::string AcctSessionId;
    std::string SessionClass;  // what the Access-Accept gave, if anything
    std::uint32_t NasPort = 0;
};

// Access-Request with PAP and the Cisco H.323 attributes of a call being set up.
Bytes AccessRequest(std::uint8_t identifier, const rad::AuthenticatorBytes& authenticator, const CallData& call,
                    const std::string& secret);
// Accounting Start (1) or Stop (2) of the call, signed with the secret.
Bytes AccountingRequest(std::uint8_t identifier, std::uint32_t statusType, const CallData& call,
                        const std::string& secret);

// Whether a reply's Response Authenticator is the one the secret gives for that request.
bool VerifyReply(const Bytes& reply, const rad::AuthenticatorBytes& requestAuthenticator, const std::string& secret);
// The value of the first attribute of that type in a reply; empty when there is none.
std::string ReplyAttribute(const Bytes& reply, std::uint8_t type);

}  // namespace loadgen
