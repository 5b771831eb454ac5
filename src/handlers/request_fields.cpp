#include "handlers/request_fields.h"

#include <charconv>

#include "logging/format.h"
#include "logging/win1251.h"

namespace rad {
namespace {

constexpr Win1251Text UnknownNas = u8"Такой NAS не зарегестрирован (NAS_IP_ADDRESS=%s, NAS_IDENTIFIER=%s)";

}  // namespace

const NasEntry& FindRequestNas(const AttributeStore& attributes, const Settings& settings) {
    const std::string ip = attributes.GetAttrAddress(AttrNasIpAddress);
    const std::string identifier = attributes.GetAttrString(AttrNasIdentifier);
    const NasEntry* nas = settings.FindNas(ip, identifier);
    if (nas == nullptr) throw RequestError(FormatText(UnknownNas.CStr(), ip.c_str(), identifier.c_str()));
    return *nas;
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

}  // namespace rad
