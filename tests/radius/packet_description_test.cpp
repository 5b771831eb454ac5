// A reply as the trace writes it beside its hex dump.
#include "radius/packet_description.h"

#include <gtest/gtest.h>

#include "radius/dictionary.h"
#include "radius/packet.h"
#include "radius/packet_writer.h"

namespace rad {
namespace {

TEST(PacketDescription, EachAttributeAsTheDictionaryRendersIt) {
    const auto accept = [] {
        PacketWriter w(CodeAccessAccept, 42, {});
        w.Add(AttrMessageAuthenticator, std::vector<std::uint8_t>(16, 0xab))
            .AddText(AttrClass, "1")
            .AddInteger(AttrSessionTimeout, 3600)
            .AddAddress(AttrFramedIpAddress, "10.1.2.3")
            .AddText(AttrReplyMessage, "line\r\nforged");
        return w.Take();
    };
    std::vector<std::uint8_t> broken = PacketWriter(CodeAccountingResponse, 7, {}).AddText(AttrClass, "c").Take();
    broken.insert(broken.end(), {AttrClass, 9, 'x'});
    const struct {
        const char* name;
        std::vector<std::uint8_t> packet;
        std::string line;
    } cases[] = {
        {"an Access-Accept", accept(),
         "Access-Accept 42: Message-Authenticator=" + std::string("AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB") +
             ", Class=1, Session-Timeout=3600, Framed-IP-Address=10.1.2.3, Reply-Message=line\\x0d\\x0aforged"},
        {"an Accounting-Response", PacketWriter(CodeAccountingResponse, 3, {}).Take(), "Accounting-Response 3"},
        {"an attribute the dictionary does not name", PacketWriter(CodeAccessReject, 1, {}).AddText(200, "zz").Take(),
         "Access-Reject 1: attribute 200 (2 bytes)"},
        {"attributes that do not add up", broken, "Accounting-Response 7: Class=c, attributes that do not add up"},
        {"less than a header", {2, 1, 0}, "3 bytes, less than a header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DescribePacket(c.packet), c.line);
    }
}

// A request on a terminal: its passwords never show, whatever their bytes; the rest as in the trace.
TEST(PacketDescription, ARequestHidesItsPasswords) {
    const std::vector<std::uint8_t> request = PacketWriter(CodeAccessRequest, 9, {})
                                                  .AddText(AttrUserName, "alice")
                                                  .AddText(AttrUserPassword, "wonderland")
                                                  .AddText(3, "chapsecret")
                                                  .AddText(AttrNasIdentifier, "gw1")
                                                  .Take();
    EXPECT_EQ(DescribePacketHidingPasswords(request),
              "Access-Request 9: User-Name=alice, User-Password=**, CHAP-Password=**, NAS-Identifier=gw1");
}

}  // namespace
}  // namespace rad
