#include "handlers/request_fields.h"

#include <algorithm>
#include <charconv>

#include "common/ascii.h"
#include "logging/format.h"
#include "logging/process_log.h"
#include "logging/win1251.h"
#include "platform/ip_address.h"
#include "radius/h323_time.h"
#include "radius/message_authenticator.h"

namespace rad {
namespace {

constexpr Win1251Text UnknownNas = u8"Такой NAS не зарегестрирован (NAS_IP_ADDRESS=%s, NAS_IDENTIFIER=%s)";

}  // namespace

std::string_view NasName(const NasEntry& nas) { return nas.NasIP.empty() ? nas.NasIdentifier : nas.NasIP; }

const NasEntry& RequestNas(const Request& request, const Settings& settings) {
    if (const NasEntry* nas = settings.NasAt(request.NasIndex)) return *nas;
    const std::string ip = request.Attributes.GetAttrAddress(AttrNasIpAddress);
    const std::string identifier = EscapeLogText(request.Attributes.GetAttrString(AttrNasIdentifier));
    throw RequestError(FormatText(UnknownNas.CStr(), ip.c_str(), identifier.c_str()));
}

std::string ProcedureNasAddress(const Request& request, const NasEntry& nas) {
    std::string address = request.Attributes.GetAttrAddress(AttrNasIpAddress);
    if (!address.empty()) return address;
    // The door took the request for this section by its NAS-IPv6-Address only where the section's
    // NAS_IP is that address, so the two agree whenever both are there.
    address = request.Attributes.GetAttrIpv6Address(AttrNasIpv6Address);
    if (!address.empty()) return address;
    if (!nas.NasIpv6.empty()) return nas.NasIpv6;
    if (!request.Route.Source.Address.IsV4()) return platform::AddressText(request.Route.Source.Address);
    return {};
}

bool MessageAuthenticatorAllows(const Request& request, const NasEntry& nas, bool required, SenderState& senders) {
    if (CarriesMessageAuthenticator(request.Bytes)) {
        Md5Context md5;
        if (VerifyMessageAuthenticator(md5, request.Bytes, nas.SharedSecret)) return true;
        if (senders.Lines().Allow(request.Route.Source.Address)) {
            WriteLog("Request dropped: its Message-Authenticator does not verify with the shared secret of NAS " +
                         std::string(NasName(nas)),
                     LevelError);
        }
        return false;
    }
    if (!required) return true;
    if (senders.Lines().Allow(request.Route.Source.Address)) {
        WriteLog("Request dropped: it carries no Message-Authenticator, which NAS " + std::string(NasName(nas)) +
                     " requires",
                 LevelError);
    }
    return false;
}

bool AccessMessageAuthenticatorAllows(const Request& request, const NasEntry& nas, SenderState& senders) {
    const bool automatic = nas.RequireMessageAuthenticator == MessageAuthenticatorRule::Auto;
    const bool required = nas.RequireMessageAuthenticator == MessageAuthenticatorRule::Always ||
                          (automatic && senders.Signs(request.NasIndex));
    if (!MessageAuthenticatorAllows(request, nas, required, senders)) return false;
    if (automatic && !required && CarriesMessageAuthenticator(request.Bytes) && senders.Learn(request.NasIndex)) {
        WriteLog("NAS section [" + nas.Section +
                     "] signs its Access-Requests with a Message-Authenticator: from now on one without it is dropped",
                 LevelError);
    }
    return true;
}

bool UserPasswordLengthAllows(const Request& request, SenderState& senders) {
    for (const StoredAttribute& entry : request.Attributes.Entries()) {
        if (entry.Type() != AttrUserPassword) continue;
        // The first one is the one revealed; RFC 2865 hides 16 to 128 bytes in 16-byte blocks.
        const std::size_t length = entry.Value().size();
        if (length >= 16 && length <= MaxUserPasswordBytes && length % 16 == 0) return true;
        if (senders.Lines().Allow(request.Route.Source.Address)) {
            WriteLog(Format("Access-Request dropped: its User-Password is %llu bytes long, not 16 to %llu in blocks of 16",
                            static_cast<unsigned long long>(length),
                            static_cast<unsigned long long>(MaxUserPasswordBytes)),
                     LevelError);
        }
        return false;
    }
    return true;
}

std::string ConferenceId(const AttributeStore& attributes, const std::string& attributeName) {
    const std::uint8_t code = AttributeCodeByName(attributeName);
    return code != 0 ? attributes.GetAttrString(code) : attributes.GetCiscoValue(attributeName);
}

std::int32_t ParseDisconnectCause(std::string_view text) {
    // A gateway may pad it, as it pads any Cisco value.
    text = TrimText(text);
    if (text.empty()) return -1;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size()) return -1;
    return static_cast<std::int32_t>(value);
}

platform::DateTime H323TimeOrAbsent(const Request& request, const char* name, SenderState& senders) {
    const std::string text = request.Attributes.GetCiscoValue(name);
    try {
        return ParseH323Time(text);
    } catch (const H323TimeError&) {
        if (!senders.Lines().Allow(request.Route.Source.Address)) return 0;
        // Quoted as it came, but never able to break a log line or run on.
        constexpr std::size_t MaxQuoted = 64;
        std::string quoted = EscapeLogText(std::string_view(text).substr(0, MaxQuoted), "\"\\");
        if (text.size() > MaxQuoted) quoted += "...";
        WriteLog(Format("%s \"%s\" cannot be read: the request goes on without it", name, quoted.c_str()),
                 LevelError);
        return 0;
    }
}

}  // namespace rad
