// What both request handlers read alike: the NAS a request comes from, the conference id, and
// Cisco's disconnect cause.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "handlers/log_limiter.h"
#include "platform/datetime.h"
#include "radius/attributes.h"
#include "radius/request.h"
#include "settings/settings.h"

namespace rad {

// A request that ends without a reply; the analyser logs its message.
class RequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How the counters and log lines name a NAS: its address, else its identifier.
std::string_view NasName(const NasEntry& nas);

// The NAS by the request's NAS-IP-Address and NAS-Identifier; raises RequestError for none.
const NasEntry& FindRequestNas(const AttributeStore& attributes, const Settings& settings);

// Whether the request's Message-Authenticator lets it go on: right when present, present when
// required. Says why not once per NAS and minute.
bool MessageAuthenticatorAllows(const Request& request, const NasEntry& nas, bool required, LogLimiter& limiter);

// Whether a request that names its NAS by NAS-IP-Address came from that address; one from
// elsewhere is said once per NAS, address and minute, and may go on unless the NAS says not.
bool SourceAddressAllows(const Request& request, const NasEntry& nas, LogLimiter& limiter);

// Both checks of who sent a request: none when it may go on, else the trouble's name for the
// counters ("Message-Authenticator", "source address").
const char* SenderTrouble(const Request& request, const NasEntry& nas, bool requireMessageAuthenticator,
                          LogLimiter& limiter);

// The conference id from the attribute the NAS names: a standard one by its code, else Cisco's.
std::string ConferenceId(const AttributeStore& attributes, const std::string& attributeName);

// A Cisco h323 time attribute; one that cannot be read is taken as absent (its call is billed
// all the same, by the database's rules for a missing time) and its text is logged.
platform::DateTime H323TimeOrAbsent(const AttributeStore& attributes, const char* name);

// Cisco's hexadecimal disconnect cause (at most 32 bits, no prefix, no blanks); -1 for none.
std::int32_t ParseDisconnectCause(std::string_view text);

}  // namespace rad
