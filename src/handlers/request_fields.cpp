#include "handlers/request_fields.h"

#include <algorithm>
#include <charconv>

#include "logging/format.h"
#include "logging/process_log.h"
#include "logging/win1251.h"
#include "radius/h323_time.h"
#include "radius/message_authenticator.h"

namespace rad {
namespace {

constexpr Win1251Text UnknownNas = u8"Такой NAS не зарегестрирован (NAS_IP_ADDRESS=%s, NAS_IDENTIFIER=%s)";

}  // namespace

std::string_view NasName(const NasEntry& nas) { return nas.NasIP.empty() ? nas.NasIdentifier : nas.NasIP; }

const NasEntry& FindRequestNas(const AttributeStore& attributes, const Settings& settings) {
    const std::string ip = attributes.GetAttrAddress(AttrNasIpAddress);
    const std::string identifier = attributes.GetAttrString(AttrNasIdentifier);
    const NasEntry* nas = settings.FindNas(ip, identifier);
    if (nas == nullptr) throw RequestError(FormatText(UnknownNas.CStr(), ip.c_str(), identifier.c_str()));
    return *nas;
}

bool MessageAuthenticatorAllows(const Request& request, const NasEntry& nas, bool required, LogLimiter& limiter) {
    if (CarriesMessageAuthenticator(request.Bytes)) {
        Md5Context md5;
        if (VerifyMessageAuthenticator(md5, request.Bytes, nas.SharedSecret)) return true;
        const std::string name(NasName(nas));
        if (limiter.Allow("ma-wrong " + name)) {
            WriteLog("Request dropped: its Message-Authenticator does not verify with the shared secret of NAS " + name,
                     LevelError);
        }
        return false;
    }
    if (!required) return true;
    const std::string name(NasName(nas));
    if (limiter.Allow("ma-missing " + name)) {
        WriteLog("Request dropped: it carries no Message-Authenticator, which NAS " + name + " requires", LevelError);
    }
    return false;
}

bool SourceAddressAllows(const Request& request, const NasEntry& nas, LogLimiter& limiter) {
    const std::string named = request.Attributes.GetAttrAddress(AttrNasIpAddress);
    const std::string source = RenderAddress(request.Source.Address);
    if (named.empty() || named == source) return true;
    if (limiter.Allow("source " + named + " " + source)) {
        WriteLog("Request for NAS " + named + " came from " + source +
                     (nas.DropOtherSourceAddress ? ": dropped" : ": handled all the same"),
                 LevelError);
    }
    return !nas.DropOtherSourceAddress;
}

const char* SenderTrouble(const Request& request, const NasEntry& nas, bool requireMessageAuthenticator,
                          LogLimiter& limiter) {
    if (!MessageAuthenticatorAllows(request, nas, requireMessageAuthenticator, limiter)) return "Message-Authenticator";
    if (!SourceAddressAllows(request, nas, limiter)) return "source address";
    return nullptr;
}

std::string ConferenceId(const AttributeStore& attributes, const std::string& attributeName) {
    const std::uint8_t code = AttributeCodeByName(attributeName);
    return code != 0 ? attributes.GetAttrString(code) : attributes.GetCiscoValue(attributeName);
}

std::int32_t ParseDisconnectCause(std::string_view text) {
    if (text.empty()) return -1;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size()) return -1;
    return static_cast<std::int32_t>(value);
}

platform::DateTime H323TimeOrAbsent(const AttributeStore& attributes, const char* name) {
    const std::string text = attributes.GetCiscoValue(name);
    try {
        return ParseH323Time(text);
    } catch (const H323TimeError&) {
        // Quoted as it came, but never able to break a log line or run on.
        constexpr std::size_t MaxQuoted = 64;
        std::string quoted;
        for (std::size_t i = 0; i < std::min(text.size(), MaxQuoted); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            quoted += c >= 0x20 && c != 0x7f && c != '"' && c != '\\' ? std::string(1, static_cast<char>(c))
                                                                        : Format("\\x%02x", c);
        }
        if (text.size() > MaxQuoted) quoted += "...";
        WriteLog(Format("%s \"%s\" cannot be read: the request goes on without it", name, quoted.c_str()),
                 LevelError);
        return 0;
    }
}

}  // namespace rad
