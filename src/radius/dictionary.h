// The attribute dictionary: one table of code, name, what each collection mode does with the
// attribute and how its value renders. Names, decoding and the getters all read it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rad {

enum class CollectMode { AccessMode, AccountingMode };

enum class Rendering : std::uint8_t {
    Text,         // the value bytes as received
    Address,      // dotted IPv4 of the first four bytes
    Ipv6Address,  // sixteen bytes as IPv6 text
    Integer,      // big-endian 32-bit, unsigned in the log
    ShownEmpty,   // never written to the log
    None,         // ignored in both modes
};

struct AttributeInfo {
    std::uint8_t Code;
    const char* Name;
    Rendering Render;
    bool StoredInAccess;
    bool StoredInAccounting;
};

// The entry for a code; null for a code the dictionary does not name.
const AttributeInfo* FindAttribute(std::uint8_t code);
bool IsStored(const AttributeInfo& info, CollectMode mode);

// 0 for a name not in the dictionary (exact, case-sensitive).
std::uint8_t AttributeCodeByName(std::string_view name);
// Empty for a code not in the dictionary.
std::string AttributeNameByCode(std::uint8_t code);

// The Cisco H.323 vendor type for one of its eight names (any case); 0 for other names.
std::uint8_t CiscoVendorType(std::string_view name);
inline constexpr std::uint8_t CiscoPairVendorType = 1;  // "name=value" in the value
inline constexpr std::uint8_t FirstCiscoH323Type = 23;
inline constexpr std::uint8_t LastCiscoH323Type = 30;

inline constexpr std::uint8_t AttrUserName = 1;
inline constexpr std::uint8_t AttrUserPassword = 2;
inline constexpr std::uint8_t AttrNasIpAddress = 4;
inline constexpr std::uint8_t AttrNasIpv6Address = 95;
inline constexpr std::uint8_t AttrNasPort = 5;
inline constexpr std::uint8_t AttrServiceType = 6;
inline constexpr std::uint8_t AttrFramedIpAddress = 8;
inline constexpr std::uint8_t AttrFramedIpNetmask = 9;
inline constexpr std::uint8_t AttrReplyMessage = 18;
inline constexpr std::uint8_t AttrState = 24;
inline constexpr std::uint8_t AttrClass = 25;
inline constexpr std::uint8_t AttrSessionTimeout = 27;
inline constexpr std::uint8_t AttrTerminationAction = 29;
inline constexpr std::uint8_t AttrCalledStationId = 30;
inline constexpr std::uint8_t AttrCallingStationId = 31;
inline constexpr std::uint8_t AttrNasIdentifier = 32;
inline constexpr std::uint8_t AttrProxyState = 33;
inline constexpr std::uint8_t AttrAcctStatusType = 40;
inline constexpr std::uint8_t AttrAcctDelayTime = 41;
inline constexpr std::uint8_t AttrAcctInputOctets = 42;
inline constexpr std::uint8_t AttrAcctOutputOctets = 43;
inline constexpr std::uint8_t AttrAcctSessionId = 44;
inline constexpr std::uint8_t AttrAcctSessionTime = 46;
inline constexpr std::uint8_t AttrAcctTerminateCause = 49;
inline constexpr std::uint8_t AttrNasPortType = 61;
inline constexpr std::uint8_t AttrMessageAuthenticator = 80;
inline constexpr std::uint8_t AttrAcctInterimInterval = 85;

}  // namespace rad
