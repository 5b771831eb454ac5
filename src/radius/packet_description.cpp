#include "radius/packet_description.h"

#include "logging/format.h"
#include "radius/attributes.h"
#include "radius/dictionary.h"
#include "radius/hexdump.h"
#include "radius/packet.h"

namespace rad {
namespace {

const char* CodeName(std::uint8_t code) {
    switch (code) {
        case CodeAccessRequest: return "Access-Request";
        case CodeAccessAccept: return "Access-Accept";
        case CodeAccessReject: return "Access-Reject";
        case CodeAccountingRequest: return "Accounting-Request";
        case CodeAccountingResponse: return "Accounting-Response";
        case CodeStatusServer: return "Status-Server";
        default: return nullptr;
    }
}

// What the server's replies carry, with how each reads; the request dictionary shows most of them
// not at all, as a request's own.
enum class Shown { Text, Integer, Address, Bytes };
struct ReplyAttribute {
    std::uint8_t Code;
    const char* Name;
    Shown How;
};
constexpr ReplyAttribute ReplyAttributes[] = {
    {AttrFramedIpAddress, "Framed-IP-Address", Shown::Address},
    {AttrFramedIpNetmask, "Framed-IP-Netmask", Shown::Address},
    {AttrReplyMessage, "Reply-Message", Shown::Text},
    {AttrState, "State", Shown::Text},
    {AttrClass, "Class", Shown::Text},
    {AttrSessionTimeout, "Session-Timeout", Shown::Integer},
    {AttrTerminationAction, "Termination-Action", Shown::Integer},
    {AttrProxyState, "Proxy-State", Shown::Bytes},
    {AttrMessageAuthenticator, "Message-Authenticator", Shown::Bytes},
    {AttrAcctInterimInterval, "Acct-Interim-Interval", Shown::Integer},
};

std::string Describe(std::span<const std::uint8_t> attribute) {
    const std::uint8_t code = attribute[0];
    const auto value = attribute.subspan(2);
    for (const ReplyAttribute& known : ReplyAttributes) {
        if (known.Code != code) continue;
        std::string shown;
        switch (known.How) {
            case Shown::Text:
                shown = EscapeLogText(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
                break;
            case Shown::Integer:
                if (value.size() != 4) break;
                shown = std::to_string(ReadUint32Padded(value));
                break;
            case Shown::Address:
                if (value.size() != 4) break;
                shown = RenderAddress(value);
                break;
            case Shown::Bytes:
                shown = HexDump(value);
                while (!shown.empty() && shown.back() == ' ') shown.pop_back();
                break;
        }
        if (shown.empty() && !value.empty()) break;
        return std::string(known.Name) + "=" + shown;
    }
    const std::string rendered = RenderAttributeValue(code, value);
    if (!rendered.empty()) return AttributeNameByCode(code) + "=" + EscapeLogText(rendered);
    return Format("attribute %d (%d bytes)", static_cast<int>(code), static_cast<int>(value.size()));
}

// Not a request this server reads, but a secret all the same.
constexpr std::uint8_t ChapPasswordCode = 3;

std::string DescribeAny(std::span<const std::uint8_t> packet, bool hidePasswords) {
    if (packet.size() < HeaderBytes) return Format("%d bytes, less than a header", static_cast<int>(packet.size()));
    const char* name = CodeName(packet[0]);
    std::string line = name != nullptr ? std::string(name) : Format("code %d", static_cast<int>(packet[0]));
    line += Format(" %d", static_cast<int>(packet[1]));
    AttributeCursor cursor(packet.subspan(HeaderBytes));
    const char* separator = ": ";
    while (const auto attribute = cursor.Next()) {
        const std::uint8_t code = (*attribute)[0];
        if (hidePasswords && code == AttrUserPassword) {
            line += separator + std::string("User-Password=**");
        } else if (hidePasswords && code == ChapPasswordCode) {
            line += separator + std::string("CHAP-Password=**");
        } else {
            line += separator + Describe(*attribute);
        }
        separator = ", ";
    }
    if (cursor.Broken()) line += std::string(separator) + "attributes that do not add up";
    return line;
}

}  // namespace

std::string DescribePacket(std::span<const std::uint8_t> packet) { return DescribeAny(packet, false); }

std::string DescribePacketHidingPasswords(std::span<const std::uint8_t> packet) {
    return DescribeAny(packet, true);
}

}  // namespace rad
