#include "radius/attributes.h"

#include <algorithm>

#include "common/ascii.h"
#include "logging/format.h"
#include "logging/process_log.h"
#include "logging/win1251.h"
#include "platform/ip_address.h"
#include "radius/authenticator.h"

namespace rad {
namespace {

constexpr Win1251Text EmptyAttribute =
    u8"Атрибут \"%s\". Длина значениия атрибута не может быть 0.";
constexpr Win1251Text EmptyVendorAttribute =
    u8"VSA атрибут (VendorID=%d, VendorType=%d). Длина значениия атрибута не может быть 0.";

// Offsets inside a Vendor-Specific attribute.
constexpr std::size_t VendorIdOffset = 2;
constexpr std::size_t VendorTypeOffset = 6;
constexpr std::size_t VendorLengthOffset = 7;
constexpr std::size_t VendorValueOffset = 8;

std::string_view AsText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void Trace(const std::string& line) {
    WriteLog(line, LevelTrace);
}

enum class Decoded { Stored, Ignored, WrongSize };

// Read padded, a short integer became a number the NAS never sent (a 2-byte session time of 60 s
// was billed as 3,932,160 s); a value of the wrong size is no value at all.
std::size_t ValueBytes(const AttributeInfo& info) {
    return info.Render == Rendering::Ipv6Address ? Ipv6ValueBytes : NumberValueBytes;
}

bool HasWrongSize(const AttributeInfo& info, std::span<const std::uint8_t> value) {
    const bool fixed = info.Render == Rendering::Integer || info.Render == Rendering::Address ||
                       info.Render == Rendering::Ipv6Address;
    return fixed && value.size() != ValueBytes(info);
}

std::string RenderValue(const AttributeInfo& info, std::span<const std::uint8_t> value) {
    switch (info.Render) {
        case Rendering::Text:
            return EscapeLogText(AsText(value));
        case Rendering::Address:
            return RenderAddress(value);
        case Rendering::Ipv6Address:
            return RenderIpv6Address(value);
        case Rendering::Integer:
            return std::to_string(ReadUint32Padded(value));  // only four-byte values get here
        default:
            return {};
    }
}

bool DecodeVendorAttribute(std::span<const std::uint8_t> attribute, CollectMode mode) {
    const bool trace = LogLevelEnabled(LevelTrace);
    const std::uint32_t vendorId =
        ReadUint32Padded(attribute.subspan(std::min(attribute.size(), VendorIdOffset)));
    const std::uint8_t vendorType =
        attribute.size() > VendorTypeOffset ? attribute[VendorTypeOffset] : 0;
    auto empty = [&] {
        if (trace)
            Trace(FormatText(EmptyVendorAttribute.CStr(), static_cast<int>(vendorId), vendorType));
        return false;
    };
    // Too short for its own header, or a vendor length that leaves the attribute: nothing of it
    // can be read safely.
    if (attribute.size() < VendorValueOffset || attribute[VendorLengthOffset] < 2 ||
        VendorValueOffset + attribute[VendorLengthOffset] - 2 > attribute.size()) {
        return empty();
    }
    if (vendorId != CiscoVendorId) {
        // The Vendor-Id is printed as the signed 32-bit number it is on the wire.
        if (trace) Trace(Format("Invalid vendor: %d", static_cast<std::int32_t>(vendorId)));
        return false;
    }
    const std::size_t valueLength = attribute[VendorLengthOffset] - 2u;
    const std::string_view value = AsText(attribute.subspan(VendorValueOffset, valueLength));
    const std::string_view trimmed = TrimText(value);
    auto header = [&](const char* head) {
        return std::string(head) + "[attr=\"" + EscapeLogText(trimmed) +
               Format("\", AllLength=%d, VendorID=%d, VendorType=%d, VendorLen=%d]", attribute[1],
                      static_cast<int>(vendorId), vendorType, static_cast<int>(valueLength));
    };

    if (vendorType == CiscoPairVendorType) {
        if (valueLength <= 2) return empty();
        if (trace && mode == CollectMode::AccessMode) Trace(header("VSA Attrib "));
        const auto [name, pairValue] = SplitCiscoPair(trimmed);
        const std::string lowerName = LowerAscii(name);
        const bool conferenceId =
            lowerName == "h323-conf-id" || lowerName == "h323-incoming-conf-id";
        if (!conferenceId && (pairValue.empty() || name.empty())) {
            if (trace) {
                Trace(mode == CollectMode::AccessMode
                          ? "Invalid VSA Attribute: [attr=\"" + EscapeLogText(trimmed) +
                                "\", Vendor_Attr_Val=\"" + EscapeLogText(pairValue) +
                                "\", Vendor_Attr_Name]"
                          : "Invalid VSA Attribute: " + EscapeLogText(trimmed));
            }
            return false;
        }
        if (trace)
            Trace("Valid VSA Attribute: " + EscapeLogText(trimmed) +
                  " val: " + EscapeLogText(pairValue));
        return true;
    }

    if (valueLength == 0) return empty();
    if (trace) Trace(header("New format VSA Attrib "));
    if (vendorType >= FirstCiscoH323Type && vendorType <= LastCiscoH323Type) return true;
    if (trace) {
        Trace("Ignore New format VSA Attribute: \"" + EscapeLogText(value) +
              "\" - unsupported vendor type (" + std::to_string(vendorType) + ")");
    }
    return false;
}

Decoded Decode(std::span<const std::uint8_t> attribute, CollectMode mode) {
    if (attribute.size() < 2) return Decoded::Ignored;
    const std::uint8_t type = attribute[0];
    if (type == VendorSpecific)
        return DecodeVendorAttribute(attribute, mode) ? Decoded::Stored : Decoded::Ignored;
    const bool trace = LogLevelEnabled(LevelTrace);
    const AttributeInfo* info = FindAttribute(type);
    const std::string name = info != nullptr ? info->Name : "";
    if (attribute.size() <= 2) {
        if (trace) Trace(FormatText(EmptyAttribute.CStr(), name.c_str()));
        // An empty integer or address is of the wrong size too, and its sender hears of it.
        const bool number = info != nullptr && IsStored(*info, mode) && HasWrongSize(*info, {});
        return number ? Decoded::WrongSize : Decoded::Ignored;
    }
    if (info == nullptr || !IsStored(*info, mode)) {
        if (trace) Trace("Ignore attribute: " + name + "=");
        return Decoded::Ignored;
    }
    const auto value = attribute.subspan(2);
    if (HasWrongSize(*info, value)) {
        if (trace) {
            Trace(Format("Invalid attribute: %s= (value length %llu, %s is %llu)", name.c_str(),
                         static_cast<unsigned long long>(value.size()),
                         info->Render == Rendering::Integer ? "an integer" : "an address",
                         static_cast<unsigned long long>(ValueBytes(*info))));
        }
        return Decoded::WrongSize;
    }
    if (trace) Trace("Valid attribute: " + name + "=" + RenderValue(*info, value));
    return Decoded::Stored;
}

}  // namespace

std::string RenderAttributeValue(std::uint8_t code, std::span<const std::uint8_t> value) {
    const AttributeInfo* info = FindAttribute(code);
    if (info == nullptr || HasWrongSize(*info, value)) return {};
    return RenderValue(*info, value);
}

std::string RenderAddress(std::span<const std::uint8_t> value) {
    return RenderAddress(ReadUint32Padded(value));
}

std::string RenderAddress(std::uint32_t a) {
    return platform::DottedAddress(a);
}

std::string RenderIpv6Address(std::span<const std::uint8_t> value) {
    platform::IpAddress::Octets octets{};
    std::copy_n(value.begin(), std::min(value.size(), octets.size()), octets.begin());
    return platform::AddressText(platform::IpAddress::V6(octets));
}

CiscoPair SplitCiscoPair(std::string_view pair) {
    // The decision to store a pair, its trace and the getter all read these same two parts, so
    // what the trace shows is what the database gets.
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos) return {{}, TrimText(pair)};
    return {TrimText(pair.substr(0, eq)), TrimText(pair.substr(eq + 1))};
}

bool DecodeAttribute(std::span<const std::uint8_t> attribute, CollectMode mode) {
    return Decode(attribute, mode) == Decoded::Stored;
}

NasNaming ReadNasNaming(std::span<const std::uint8_t> datagram) {
    NasNaming naming;
    if (datagram.size() <= HeaderBytes) return naming;
    const auto area = datagram.subspan(HeaderBytes);
    if (!CheckAttributeChain(area)) return naming;
    bool haveIp = false;
    bool haveIpv6 = false;
    bool haveIdentifier = false;
    AttributeCursor cursor(area);
    while (const auto attribute = cursor.Next()) {
        // An empty value is never stored, nor an address of the wrong size, so the getters pass
        // over them too.
        if (attribute->size() <= 2) continue;
        const std::uint8_t type = (*attribute)[0];
        if (type == AttrNasIpAddress && !haveIp && attribute->size() - 2 == NumberValueBytes) {
            naming.Ip = RenderAddress(attribute->subspan(2));
            haveIp = true;
        } else if (type == AttrNasIpv6Address && !haveIpv6 &&
                   attribute->size() - 2 == Ipv6ValueBytes) {
            naming.Ipv6 = RenderIpv6Address(attribute->subspan(2));
            haveIpv6 = true;
        } else if (type == AttrNasIdentifier && !haveIdentifier) {
            naming.Identifier = std::string(AsText(attribute->subspan(2)));
            haveIdentifier = true;
        }
        if (haveIp && haveIpv6 && haveIdentifier) break;
    }
    return naming;
}

void AttributeStore::CollectAttributes(const RadiusPacket& request, CollectMode mode) {
    // The chain check let only exact chains through; the cursor stops rather than read past.
    AttributeCursor cursor(request.Attributes);
    while (const auto attribute = cursor.Next()) {
        const Decoded decoded = Decode(*attribute, mode);
        if (decoded == Decoded::Stored) {
            entries_.push_back({std::string(AsText(*attribute))});
        } else if (decoded == Decoded::WrongSize && malformed_.Count++ == 0) {
            malformed_.FirstCode = (*attribute)[0];
            malformed_.FirstLength = attribute->size() - 2;
            malformed_.FirstExpected = ValueBytes(*FindAttribute(malformed_.FirstCode));
        }
    }
}

void AttributeStore::ClearAttributes() {
    for (auto& entry : entries_) {
        if (entry.Type() == AttrUserPassword) WipeBytes(entry.Bytes.data(), entry.Bytes.size());
    }
    entries_.clear();
    malformed_ = {};
}

const StoredAttribute* AttributeStore::First(std::uint8_t code) const {
    for (const auto& entry : entries_) {
        if (entry.Type() == code) return &entry;
    }
    return nullptr;
}

std::string AttributeStore::GetAttrString(std::uint8_t code) const {
    const StoredAttribute* entry = First(code);
    return entry == nullptr ? std::string() : std::string(AsText(entry->Value()));
}

std::string AttributeStore::GetAttrAddress(std::uint8_t code) const {
    const StoredAttribute* entry = First(code);
    return entry == nullptr ? std::string() : RenderAddress(entry->Value());
}

std::string AttributeStore::GetAttrIpv6Address(std::uint8_t code) const {
    const StoredAttribute* entry = First(code);
    return entry == nullptr ? std::string() : RenderIpv6Address(entry->Value());
}

std::int32_t AttributeStore::GetAttrInteger(std::uint8_t code) const {
    for (const auto& entry : entries_) {
        if (entry.Type() != code) continue;
        // The store holds four-byte integers only.
        const auto value = static_cast<std::int32_t>(ReadUint32Padded(entry.Value()));
        if (value != -1) return value;
    }
    return -1;
}

std::string AttributeStore::GetUserPassword(Md5Context& md5, std::string_view secret,
                                            const AuthenticatorBytes& requestAuthenticator) const {
    for (const auto& entry : entries_) {
        if (entry.Type() != AttrUserPassword) continue;
        std::string password = DecodeUserPassword(md5, entry.Value(), secret, requestAuthenticator);
        if (!password.empty()) return password;
    }
    return {};
}

std::string AttributeStore::GetCiscoValue(std::string_view name) const {
    const std::uint8_t wanted = CiscoVendorType(name);
    const std::string lowerName = LowerAscii(name);
    for (const auto& entry : entries_) {
        if (entry.Type() != VendorSpecific) continue;
        const auto bytes = std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(entry.Bytes.data()), entry.Bytes.size());
        const std::uint8_t vendorType = bytes[VendorTypeOffset];
        const std::string_view text =
            AsText(bytes.subspan(VendorValueOffset, bytes[VendorLengthOffset] - 2u));
        std::string_view result;
        if (vendorType == CiscoPairVendorType) {
            const CiscoPair pair = SplitCiscoPair(text);
            if (LowerAscii(pair.Name) == lowerName) result = pair.Value;
        } else if (wanted != 0 && vendorType == wanted) {
            const std::string_view line = text.substr(0, text.find_first_of("\r\n"));
            const auto eq = line.find('=');
            // Blanks and control characters around the value are no part of it, as in a pair.
            result = TrimText(eq != std::string_view::npos && eq >= 1 ? line.substr(eq + 1) : text);
        }
        if (!result.empty()) return std::string(result);
    }
    return {};
}

}  // namespace rad
