// The attribute store of the request being handled: every attribute of the chain is checked,
// traced and either stored or ignored; the getters then read the stored ones.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "radius/dictionary.h"
#include "radius/md5.h"
#include "radius/packet.h"

namespace rad {

struct StoredAttribute {
    std::string Bytes;  // the whole attribute as received: type, length, value

    std::uint8_t Type() const { return static_cast<std::uint8_t>(Bytes[0]); }
    std::span<const std::uint8_t> Value() const {
        return {reinterpret_cast<const std::uint8_t*>(Bytes.data()) + 2, Bytes.size() - 2};
    }
};

// Checks, renders and traces one attribute; true when it is to be stored.
bool DecodeAttribute(std::span<const std::uint8_t> attribute, CollectMode mode);

// An integer or an address is four bytes exactly; any other value of one is read as nothing.
inline constexpr std::size_t NumberValueBytes = 4;
inline constexpr std::size_t Ipv6ValueBytes = 16;

// A Cisco "name=value" pair split at its first "=", both parts without blanks and control
// characters around them; without "=", no name and the whole pair as the value.
struct CiscoPair {
    std::string_view Name;
    std::string_view Value;
};
CiscoPair SplitCiscoPair(std::string_view pair);

// What a request carried of integers and addresses of the wrong size, left out as absent: how
// many, and the first one's code, value length and the length it should have had, for the one
// line its sender earns.
struct MalformedAttributes {
    std::size_t Count = 0;
    std::uint8_t FirstCode = 0;
    std::size_t FirstLength = 0;
    std::size_t FirstExpected = 0;
};

// "a.b.c.d" of the first four bytes, missing bytes counting as zeros.
std::string RenderAddress(std::span<const std::uint8_t> value);
// "a.b.c.d" of an address in host order.
std::string RenderAddress(std::uint32_t address);
// IPv6 text of sixteen bytes, as AddressText writes it.
std::string RenderIpv6Address(std::span<const std::uint8_t> value);

// A value as the trace renders an attribute of that code (text as received, addresses dotted,
// integers in decimal); empty for a code the dictionary does not name or never shows.
std::string RenderAttributeValue(std::uint8_t code, std::span<const std::uint8_t> value);

// The NAS a datagram names: its first non-empty NAS-IP-Address as dotted text, NAS-IPv6-Address
// as IPv6 text and NAS-Identifier, as the getters would read them once the attributes are
// collected. Read at the door, before anything is logged or queued; a chain that is not sound
// names nothing.
struct NasNaming {
    std::string Ip;
    std::string Identifier;
    std::string Ipv6;
};
NasNaming ReadNasNaming(std::span<const std::uint8_t> datagram);

class AttributeStore {
  public:
    ~AttributeStore() { ClearAttributes(); }

    // Walks the request's (already chain-checked) attributes and keeps those to be stored.
    void CollectAttributes(const RadiusPacket& request, CollectMode mode);
    // Empties the store; revealed or hidden password bytes are wiped first.
    void ClearAttributes();

    const std::vector<StoredAttribute>& Entries() const { return entries_; }
    const MalformedAttributes& Malformed() const { return malformed_; }

    // The value of the first stored attribute with that code; empty when there is none.
    std::string GetAttrString(std::uint8_t code) const;
    std::string GetAttrAddress(std::uint8_t code) const;
    // IPv6 text of the first stored sixteen-byte value, as AddressText writes it; empty for none.
    std::string GetAttrIpv6Address(std::uint8_t code) const;
    // The first stored value that is not -1; -1 when there is none.
    std::int32_t GetAttrInteger(std::uint8_t code) const;
    // The first non-empty revealed User-Password.
    std::string GetUserPassword(Md5Context& md5, std::string_view secret,
                                const AuthenticatorBytes& requestAuthenticator) const;
    // The value a Cisco attribute carries under that name; empty when none does.
    std::string GetCiscoValue(std::string_view name) const;

  private:
    const StoredAttribute* First(std::uint8_t code) const;

    std::vector<StoredAttribute> entries_;
    MalformedAttributes malformed_;
};

}  // namespace rad
