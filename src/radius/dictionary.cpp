/*
 * Answers lookups on a fixed table of RADIUS attributes and a smaller one of Cisco vendor types.
 * Lookups by code go through an index built at compile time, while lookups by name scan a table
 * from the top. The tables are constant, so a pointer handed out stays valid for the whole run and
 * the functions need no locking or order of calls.
 */
#include "radius/dictionary.h"

#include <array>

#include "common/ascii.h"

namespace rad {
namespace {

using enum Rendering;

// code, name, rendering, stored in AccessMode, stored in AccountingMode
constexpr AttributeInfo Dictionary[] = {
    {1, "User-Name", Text, true, true},
    {2, "User-Password", ShownEmpty, true, false},
    {3, "CHAP-Password", None, false, false},
    {4, "NAS-IP-Address", Address, true, true},
    {5, "NAS-Port", Integer, true, true},
    {6, "Service-Type", Integer, true, true},
    {7, "Framed-Protocol", Integer, true, true},
    {8, "Framed-IP-Address", Address, false, true},
    {9, "Framed-IP-Netmask", None, false, false},
    {12, "Framed-MTU", None, false, false},
    {13, "Framed-Compression", None, false, false},
    {14, "Login-IP-Host", None, false, false},
    {18, "Reply-Message", None, false, false},
    {19, "Callback-Number", None, false, false},
    {24, "State", Text, true, false},
    {25, "Class", Text, false, true},
    {26, "Vendor-Specific", None, false, false},  // decoded by the vendor rules
    {27, "Session-Timeout", None, false, false},
    {29, "Termination-Action", None, false, false},
    {30, "Called-Station-Id", Text, true, true},
    {31, "Calling-Station-Id", Text, true, true},
    {32, "NAS-Identifier", Text, true, true},
    {33, "Proxy-State", None, false, false},
    {34, "Login-LAT-Service", None, false, false},
    {35, "Login-LAT-Node", None, false, false},
    {36, "Login-LAT-Group", None, false, false},
    {40, "Acct-Status-Type", Integer, false, true},
    {41, "Acct-Delay-Time", Integer, false, true},
    {42, "Acct-Input-Octets", Integer, false, true},
    {43, "Acct-Output-Octets", Integer, false, true},
    {44, "Acct-Session-Id", Text, true, true},
    {45, "Acct-Authentic", Integer, false, true},
    {46, "Acct-Session-Time", Integer, false, true},
    {47, "Acct-Input-Packets", None, false, false},
    {48, "Acct-Output-Packets", None, false, false},
    {49, "Acct-Terminate-Cause", Integer, false, true},
    {50, "Acct-Multi-Session-Id", None, false, false},
    {51, "Acct-Link-Count", None, false, false},
    {60, "CHAP-Challenge", None, false, false},
    {61, "NAS-Port-Type", Integer, true, true},
    {62, "Port-Limit", None, false, false},
    {63, "Login-LAT-Port", None, false, false},
    {85, "Acct-Interim-Interval", None, false, false},
    {95, "NAS-IPv6-Address", Ipv6Address, true, true},
};
// A row added or removed must be matched here, or the build stops.
static_assert(std::size(Dictionary) == 44);

// Maps each possible code to its row, or to -1: code 9 is in row 8, code 12 in row 9, and codes 10
// and 11 keep -1. Row numbers are held in an int8_t, so the table can have at most 128 rows. Were
// a code listed twice, the later row would win.
constexpr std::array<std::int8_t, 256> BuildIndex() {
    std::array<std::int8_t, 256> index{};
    index.fill(-1);
    for (std::size_t i = 0; i < std::size(Dictionary); ++i) {
        index[Dictionary[i].Code] = static_cast<std::int8_t>(i);
    }
    return index;
}
constexpr auto IndexByCode = BuildIndex();

struct CiscoName {
    std::uint8_t VendorType;
    std::string_view Name;
};
// These numbers are vendor types inside a Cisco attribute, apart from the codes in Dictionary: 24
// is State there and h323-conf-id here.
constexpr CiscoName CiscoNames[] = {
    {23, "h323-remote-address"},  {24, "h323-conf-id"},          {25, "h323-setup-time"},
    {26, "h323-call-origin"},     {27, "h323-call-type"},        {28, "h323-connect-time"},
    {29, "h323-disconnect-time"}, {30, "h323-disconnect-cause"},
};

}  // namespace

const AttributeInfo* FindAttribute(std::uint8_t code) {
    // The index has an entry for each of the 256 values of a uint8_t, so no code can read past it.
    const int i = IndexByCode[code];
    return i < 0 ? nullptr : &Dictionary[i];
}

// Being stored is separate from being shown: User-Password is stored in access mode, yet its
// rendering is ShownEmpty.
bool IsStored(const AttributeInfo& info, CollectMode mode) {
    return mode == CollectMode::AccessMode ? info.StoredInAccess : info.StoredInAccounting;
}

std::uint8_t AttributeCodeByName(std::string_view name) {
    for (const auto& entry : Dictionary) {
        if (name == entry.Name) return entry.Code;
    }
    // 0 can stand for "not found" because no row uses it as a code.
    return 0;
}

std::string AttributeNameByCode(std::uint8_t code) {
    const AttributeInfo* info = FindAttribute(code);
    // A code may have a constant in the header and still no row: 80, the Message-Authenticator,
    // gives an empty name.
    return info == nullptr ? std::string() : std::string(info->Name);
}

std::uint8_t CiscoVendorType(std::string_view name) {
    for (const auto& entry : CiscoNames) {
        if (SameText(entry.Name, name)) return entry.VendorType;
    }
    return 0;
}

}  // namespace rad
