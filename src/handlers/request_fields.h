// What both request handlers read alike: the NAS a request comes from, the conference id, and
// Cisco's disconnect cause.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "handlers/sender_state.h"
#include "platform/datetime.h"
#include "radius/attributes.h"
#include "radius/request.h"
#include "settings/settings.h"

namespace rad {

// The longest User-Password value RFC 2865 lets a NAS hide a password in.
inline constexpr std::size_t MaxUserPasswordBytes = 128;

// A request that ends without a reply; its lane logs its message.
class RequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How the counters and log lines name a NAS: its address, else its identifier.
std::string_view NasName(const NasEntry& nas);

// The NAS section the door found the request speaks for; raises RequestError for none, naming
// the NAS-IP-Address and NAS-Identifier it carries.
const NasEntry& RequestNas(const Request& request, const Settings& settings);

// What NAS_IP_ADDRESS tells the procedures of the NAS a request comes from. Its NAS-IP-Address,
// as ever; an IPv6 NAS sends none, and the procedures key a session by the NAS that admitted it,
// so without one: its NAS-IPv6-Address, else its section's IPv6 NAS_IP, else the IPv6 address it
// sent from (a section reached by NAS-Identifier from a Source prefix), all as AddressText writes
// IPv6. Empty, as ever, for an IPv4 NAS that names itself by NAS-Identifier alone.
std::string ProcedureNasAddress(const Request& request, const NasEntry& nas);

// Whether the request's Message-Authenticator lets it go on: right when present, present when
// required. Says why not as the sender's share of the log allows.
bool MessageAuthenticatorAllows(const Request& request, const NasEntry& nas, bool required, SenderState& senders);

// The same for an Access-Request, whose NAS's rule says whether one is required; a NAS of the
// automatic rule whose Access-Request verifies is required to sign every later one (said once).
bool AccessMessageAuthenticatorAllows(const Request& request, const NasEntry& nas, SenderState& senders);

// Whether the User-Password, when there is one, has a length a NAS can have hidden a password in:
// 16 to 128 bytes, a multiple of 16. Says why not as the sender's share of the log allows.
bool UserPasswordLengthAllows(const Request& request, SenderState& senders);

// The conference id from the attribute the NAS names: a standard one by its code, else Cisco's.
std::string ConferenceId(const AttributeStore& attributes, const std::string& attributeName);

// A Cisco h323 time attribute; one that cannot be read is taken as absent (its call is billed
// all the same, by the database's rules for a missing time) and its text is logged as the
// sender's share of the log allows.
platform::DateTime H323TimeOrAbsent(const Request& request, const char* name, SenderState& senders);

// Cisco's hexadecimal disconnect cause (at most 32 bits, no prefix, no blanks inside; those
// around it are no part of it); -1 for none.
std::int32_t ParseDisconnectCause(std::string_view text);

}  // namespace rad
