/*
 * Tests how RADIUS attributes are judged, traced, stored and read back. Some cases hand the bytes
 * of one attribute straight to DecodeAttribute; the others build a packet with PacketWriter, parse
 * it, let an AttributeStore collect it under a mode and then ask the getters. The mode decides
 * which attributes are kept, so the same bytes can be stored in accounting and ignored in access.
 * Tests that compare trace lines depend on the global LogLevels, which their fixture sets and puts
 * back.
 */
#include "radius/attributes.h"

#include <gtest/gtest.h>

#include "logging/process_log.h"
#include "logging/win1251.h"
#include "radius/authenticator.h"
#include "radius/packet_writer.h"
#include "support/log_capture.h"

namespace rad {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;
using enum CollectMode;

// Builds one attribute as it stands in a packet: type, length, value. The length byte counts the
// two header bytes too, so "joe" gives 5, and a value may have at most 253 bytes before it
// overflows.
Bytes Attr(std::uint8_t type, std::string_view value) {
    Bytes a(value.size() + 2);
    a[0] = type;
    a[1] = static_cast<std::uint8_t>(value.size() + 2);
    std::copy(value.begin(), value.end(), a.begin() + 2);
    return a;
}

// A Vendor-Specific attribute; vendorLength -1 means the honest one.
Bytes Vsa(std::uint32_t vendor, std::uint8_t vendorType, std::string_view value, int vendorLength = -1) {
    // The vendor number goes first, high byte first, then the vendor type and the vendor length,
    // which counts its own two header bytes. A value of n bytes thus makes an attribute of n + 8:
    // "x" gives 9.
    std::string body = {static_cast<char>(vendor >> 24), static_cast<char>(vendor >> 16),
                        static_cast<char>(vendor >> 8), static_cast<char>(vendor),
                        static_cast<char>(vendorType),
                        static_cast<char>(vendorLength < 0 ? value.size() + 2 : vendorLength)};
    return Attr(VendorSpecific, body + std::string(value));
}

// Runs a test with the trace level alone switched on, so that a captured log holds the trace lines
// and no other level's.
class TraceTest : public testing::Test {
protected:
    void SetUp() override {
        // LogLevels is global to the test program; without the saved value the tests run later
        // would inherit the trace setting.
        saved_ = LogLevels;
        LogLevels = 1u << LevelTrace;
    }
    void TearDown() override { LogLevels = saved_; }

private:
    std::uint8_t saved_ = 0;
};

using DecodeAttributeTest = TraceTest;

// Feeds single attributes to DecodeAttribute and checks both of its results: whether the attribute
// is to be stored, and the exact trace lines it leaves.
TEST_F(DecodeAttributeTest, TracesEveryAttributeAndDecidesWhatIsStored) {
    // The log carries Windows-1251 bytes, so the Russian lines are converted before the
    // comparison. They are compared byte for byte, which means that any change to the wording must
    // be made here as well.
    constexpr Win1251Text EmptyUserName = u8"Атрибут \"User-Name\". Длина значениия атрибута не может быть 0.";
    constexpr Win1251Text EmptyPair = u8"VSA атрибут (VendorID=9, VendorType=1). Длина значениия атрибута не может быть 0.";
    constexpr Win1251Text EmptySetup = u8"VSA атрибут (VendorID=9, VendorType=25). Длина значениия атрибута не может быть 0.";
    struct Case {
        const char* name;
        Bytes attribute;
        CollectMode mode;
        // The expected return value of DecodeAttribute. False covers an attribute that is
        // malformed as well as one that is sound but unwanted in this mode; only the trace line
        // tells the two apart.
        bool stored;
        // In order, and complete: an extra line fails the case. For a Cisco pair, access mode
        // first writes a "VSA Attrib" line with the raw lengths, while accounting writes only the
        // verdict.
        Lines lines;
    };
    // Values holding a zero byte are built as std::string with an explicit length, because a plain
    // literal would end at the first zero. The password is traced with an empty value whether it
    // is kept or ignored. The vendor number is printed as a signed integer, so 0x80000000 shows as
    // -2147483648. VendorLen in the trace is the length of the value, not the length byte: "x"
    // shows 1 where the byte holds 3. A vendor length of 40 or 1 on a 3-byte value gets the same
    // line as an empty pair.
    const Case cases[] = {
        {"user name", Attr(1, "joe"), AccessMode, true, {"Valid attribute: User-Name=joe"}},
        {"empty user name", Attr(1, ""), AccessMode, false, {EmptyUserName.Str()}},
        {"password shown empty", Attr(2, "0123456789abcdef"), AccessMode, true, {"Valid attribute: User-Password="}},
        {"password ignored in accounting", Attr(2, "0123456789abcdef"), AccountingMode, false, {"Ignore attribute: User-Password="}},
        {"class ignored in access", Attr(25, "12345"), AccessMode, false, {"Ignore attribute: Class="}},
        {"state ignored in accounting", Attr(24, "st"), AccountingMode, false, {"Ignore attribute: State="}},
        {"unnamed code 28", Attr(28, "zz"), AccessMode, false, {"Ignore attribute: ="}},
        {"NAS-Port all ones", Attr(5, "\xff\xff\xff\xff"), AccessMode, true, {"Valid attribute: NAS-Port=4294967295"}},
        {"short address invalid", Attr(4, std::string("\x0a\x01", 2)), AccountingMode, false, {"Invalid attribute: NAS-IP-Address= (value length 2, an address is 4)"}},
        {"short integer invalid", Attr(40, std::string("\x01", 1)), AccountingMode, false, {"Invalid attribute: Acct-Status-Type= (value length 1, an integer is 4)"}},
        {"NAS-IPv6-Address", Attr(95, std::string("\x20\x01\x0d\xb8\0\0\0\0\0\0\0\0\0\0\0\x01", 16)), AccessMode, true, {"Valid attribute: NAS-IPv6-Address=2001:db8::1"}},
        {"short NAS-IPv6-Address invalid", Attr(95, std::string("\x0a\x01\x02\x03", 4)), AccountingMode, false, {"Invalid attribute: NAS-IPv6-Address= (value length 4, an address is 16)"}},
        {"framed address in accounting", Attr(8, std::string("\xc0\xa8\x00\x01", 4)), AccountingMode, true, {"Valid attribute: Framed-IP-Address=192.168.0.1"}},
        {"vendor 311", Vsa(311, 1, "a=b"), AccessMode, false, {"Invalid vendor: 311"}},
        {"vendor with the top bit set", Vsa(0x80000000u, 1, "a=b"), AccessMode, false, {"Invalid vendor: -2147483648"}},
        {"vendor type 31", Vsa(9, 31, "x"), AccessMode, false,
         {"New format VSA Attrib [attr=\"x\", AllLength=9, VendorID=9, VendorType=31, VendorLen=1]",
          "Ignore New format VSA Attribute: \"x\" - unsupported vendor type (31)"}},
        {"setup time", Vsa(9, 25, " h323-setup-time=*08:15:30.250 UTC Mon Dec 14 2026"), AccountingMode, true,
         {"New format VSA Attrib [attr=\"h323-setup-time=*08:15:30.250 UTC Mon Dec 14 2026\", AllLength=58, VendorID=9, VendorType=25, VendorLen=50]"}},
        {"empty setup time", Vsa(9, 25, ""), AccountingMode, false, {EmptySetup.Str()}},
        {"conf id pair with empty value", Vsa(9, 1, "h323-conf-id="), AccessMode, true,
         {"VSA Attrib [attr=\"h323-conf-id=\", AllLength=21, VendorID=9, VendorType=1, VendorLen=13]",
          "Valid VSA Attribute: h323-conf-id= val: "}},
        {"pair trimmed", Vsa(9, 1, " h323-call-origin=answer\r\n"), AccountingMode, true,
         {"Valid VSA Attribute: h323-call-origin=answer val: answer"}},
        {"pair without value, access", Vsa(9, 1, "h323-call-type="), AccessMode, false,
         {"VSA Attrib [attr=\"h323-call-type=\", AllLength=23, VendorID=9, VendorType=1, VendorLen=15]",
          "Invalid VSA Attribute: [attr=\"h323-call-type=\", Vendor_Attr_Val=\"\", Vendor_Attr_Name]"}},
        {"pair without name, accounting", Vsa(9, 1, "=x1"), AccountingMode, false, {"Invalid VSA Attribute: =x1"}},
        {"pair without equals, accounting", Vsa(9, 1, "novalue"), AccountingMode, false, {"Invalid VSA Attribute: novalue"}},
        {"pair of two bytes", Vsa(9, 1, "a="), AccessMode, false, {EmptyPair.Str()}},
        {"vendor attribute of 7 bytes", Bytes{26, 7, 0, 0, 0, 9, 1}, AccessMode, false, {EmptyPair.Str()}},
        {"vendor length past the attribute", Vsa(9, 1, "abc", 40), AccessMode, false, {EmptyPair.Str()}},
        {"vendor length below 2", Vsa(9, 1, "abc", 1), AccessMode, false, {EmptyPair.Str()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so that no line of the case before is counted.
        test::LogCapture log;
        EXPECT_EQ(DecodeAttribute(c.attribute, c.mode), c.stored);
        EXPECT_EQ(log.Lines(), c.lines);
    }
}

// Turns what the writer has gathered into a parsed request ready for CollectAttributes.
RadiusPacket Request(std::uint8_t code, PacketWriter& writer) {
    RadiusPacket request;
    const auto bytes = writer.Take();
    // EXPECT and not ASSERT, since a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_TRUE(ParseRequest(bytes, request));
    request.Code = code;
    return request;
}

// Duplicates and the -1 default meet here: an integer of all ones reads as -1, which is also the
// answer for an absent attribute.
TEST(AttributeStore, GettersTakeTheFirstMatchAndDefaultWhenAbsent) {
    PacketWriter w(CodeAccountingRequest, 1, {});
    w.AddText(AttrAcctSessionId, "first")
        .AddText(AttrAcctSessionId, "second")
        .AddInteger(AttrNasPort, 0xFFFFFFFF)
        .AddInteger(AttrAcctStatusType, 0xFFFFFFFF)
        .AddInteger(AttrAcctStatusType, 2)
        .AddAddress(AttrNasIpAddress, "10.0.0.5")
        .AddText(AttrClass, "777")
        .AddText(AttrState, "ignored in accounting");
    AttributeStore store;
    store.CollectAttributes(Request(CodeAccountingRequest, w), AccountingMode);
    EXPECT_EQ(store.GetAttrString(AttrAcctSessionId), "first");
    // 0xFFFFFFFF as a signed 32-bit integer is -1, so a caller cannot tell this port from a
    // missing one.
    EXPECT_EQ(store.GetAttrInteger(AttrNasPort), -1);
    // The first status is all ones and the second is 2. The getter gives 2, so a value that reads
    // as -1 does not end the search.
    EXPECT_EQ(store.GetAttrInteger(AttrAcctStatusType), 2);
    EXPECT_EQ(store.GetAttrAddress(AttrNasIpAddress), "10.0.0.5");
    EXPECT_EQ(store.GetAttrString(AttrClass), "777");
    // The packet does carry a State, but accounting mode does not store it, so to the getter it is
    // absent.
    EXPECT_EQ(store.GetAttrString(AttrState), "");
    EXPECT_EQ(store.GetAttrString(AttrUserName), "");
    EXPECT_EQ(store.GetAttrAddress(AttrFramedIpAddress), "");
    EXPECT_EQ(store.GetAttrInteger(AttrAcctDelayTime), -1);
    store.ClearAttributes();
    EXPECT_TRUE(store.Entries().empty());
}

using AttributeSizeTest = TraceTest;

// An integer or an address is four bytes exactly. Read padded, a 2-byte session time of 60 s
// reached the database as 3,932,160 s; any other size is now no value at all.
TEST_F(AttributeSizeTest, IntegersAndAddressesOfAnotherSizeAreAbsent) {
    constexpr Win1251Text EmptySessionTime =
        u8"Атрибут \"Acct-Session-Time\". Длина значениия атрибута не может быть 0.";
    constexpr Win1251Text EmptyNasIp = u8"Атрибут \"NAS-IP-Address\". Длина значениия атрибута не может быть 0.";
    constexpr Win1251Text EmptyFramedIp =
        u8"Атрибут \"Framed-IP-Address\". Длина значениия атрибута не может быть 0.";
    struct Case {
        const char* name;
        std::uint8_t code;
        std::string value;
        CollectMode mode;
        bool stored;
        // For an integer "-1" stands for no value; for an address or a text the empty string does.
        std::string read;  // what the getter gives, the integer one's in decimal
        std::string line;
        // Only an attribute that the mode would store can count as malformed: an empty
        // NAS-IP-Address in accounting gives 1, an empty Framed-IP-Address in access gives 0,
        // though both leave the same kind of trace line.
        std::size_t malformed;
    };
    using std::string;
    const Case cases[] = {
        {"session time, 0 bytes", 46, "", AccountingMode, false, "-1", EmptySessionTime.Str(), 1},
        {"session time, 1 byte", 46, "\x3c", AccountingMode, false, "-1",
         "Invalid attribute: Acct-Session-Time= (value length 1, an integer is 4)", 1},
        {"session time, 2 bytes", 46, string("\x00\x3c", 2), AccountingMode, false, "-1",
         "Invalid attribute: Acct-Session-Time= (value length 2, an integer is 4)", 1},
        {"session time, 3 bytes", 46, string("\x00\x00\x3c", 3), AccountingMode, false, "-1",
         "Invalid attribute: Acct-Session-Time= (value length 3, an integer is 4)", 1},
        {"session time, 4 bytes", 46, string("\x00\x00\x00\x3c", 4), AccountingMode, true, "60",
         "Valid attribute: Acct-Session-Time=60", 0},
        {"session time, 5 bytes", 46, string("\x00\x00\x00\x3c\x00", 5), AccountingMode, false, "-1",
         "Invalid attribute: Acct-Session-Time= (value length 5, an integer is 4)", 1},
        {"session time, 6 bytes", 46, string("\x00\x00\x00\x00\x00\x3c", 6), AccountingMode, false, "-1",
         "Invalid attribute: Acct-Session-Time= (value length 6, an integer is 4)", 1},
        {"NAS-Port in access, 2 bytes", 5, string("\x00\x07", 2), AccessMode, false, "-1",
         "Invalid attribute: NAS-Port= (value length 2, an integer is 4)", 1},
        {"address, 0 bytes", 4, "", AccountingMode, false, "", EmptyNasIp.Str(), 1},
        {"address, 1 byte", 4, "\x0a", AccountingMode, false, "",
         "Invalid attribute: NAS-IP-Address= (value length 1, an address is 4)", 1},
        {"address, 3 bytes", 4, "\x0a\x01\x02", AccountingMode, false, "",
         "Invalid attribute: NAS-IP-Address= (value length 3, an address is 4)", 1},
        {"address, 4 bytes", 4, "\x0a\x01\x02\x03", AccountingMode, true, "10.1.2.3",
         "Valid attribute: NAS-IP-Address=10.1.2.3", 0},
        {"address, 5 bytes", 4, "\x0a\x01\x02\x03\x04", AccountingMode, false, "",
         "Invalid attribute: NAS-IP-Address= (value length 5, an address is 4)", 1},
        {"address, 6 bytes", 4, "\x0a\x01\x02\x03\x04\x05", AccountingMode, false, "",
         "Invalid attribute: NAS-IP-Address= (value length 6, an address is 4)", 1},
        // What a mode does not store is not read, whatever its size.
        {"framed address ignored in access", 8, "\x0a\x01", AccessMode, false, "", "Ignore attribute: Framed-IP-Address=", 0},
        {"empty framed address ignored in access", 8, "", AccessMode, false, "",
         EmptyFramedIp.Str(), 0},
        // Text has no size of its own.
        {"user name, 2 bytes", 1, "ab", AccessMode, true, "ab", "Valid attribute: User-Name=ab", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The packet code follows the mode, so that the request and the way it is collected agree.
        PacketWriter w(c.mode == AccessMode ? CodeAccessRequest : CodeAccountingRequest, 1, {});
        // A lone empty attribute is no sound chain: a session id goes first.
        w.AddText(AttrAcctSessionId, "s");
        // Added as raw bytes, since AddInteger and AddAddress could not produce the wrong sizes
        // this test needs.
        w.Add(c.code, std::span(reinterpret_cast<const std::uint8_t*>(c.value.data()), c.value.size()));
        test::LogCapture log;
        AttributeStore store;
        store.CollectAttributes(Request(w.Code(), w), c.mode);
        // The session id put in front is always stored and accounts for one entry; the attribute
        // under test makes the second.
        EXPECT_EQ(store.Entries().size(), c.stored ? 2u : 1u);
        // The dictionary's rendering of the code picks the getter, so a new case needs a code that
        // the dictionary knows; the pointer is used without a check.
        switch (FindAttribute(c.code)->Render) {
            case Rendering::Integer:
                EXPECT_EQ(std::to_string(store.GetAttrInteger(c.code)), c.read);
                break;
            case Rendering::Address:
                EXPECT_EQ(store.GetAttrAddress(c.code), c.read);
                break;
            default:
                EXPECT_EQ(store.GetAttrString(c.code), c.read);
        }
        EXPECT_EQ(log.Lines(), (Lines{"Valid attribute: Acct-Session-Id=s", c.line}));
        EXPECT_EQ(store.Malformed().Count, c.malformed);
        if (c.malformed > 0) {
            EXPECT_EQ(store.Malformed().FirstCode, c.code);
            // The length recorded is that of the value without the two header bytes: a 2-byte
            // session time gives 2, an empty one 0.
            EXPECT_EQ(store.Malformed().FirstLength, c.value.size());
        }
    }
}

// The getters see past an attribute of the wrong size to the next one of its code; the store
// counts every one, names the first, and forgets them with the rest.
TEST(AttributeStore, AWrongSizeLeavesTheNextOfItsCodeToTheGetter) {
    // Each code appears twice, first with a wrong size and then with the right one, so a getter
    // that stopped at the first match would find nothing.
    PacketWriter w(CodeAccountingRequest, 1, {});
    const Bytes shortTime = {0x00, 0x3c};
    const Bytes shortAddress = {10, 0, 0};
    w.Add(AttrAcctSessionTime, shortTime)
        .AddInteger(AttrAcctSessionTime, 61)
        .Add(AttrNasIpAddress, shortAddress)
        .AddAddress(AttrNasIpAddress, "10.0.0.5");
    AttributeStore store;
    store.CollectAttributes(Request(CodeAccountingRequest, w), AccountingMode);
    EXPECT_EQ(store.GetAttrInteger(AttrAcctSessionTime), 61);
    EXPECT_EQ(store.GetAttrAddress(AttrNasIpAddress), "10.0.0.5");
    EXPECT_EQ(store.Malformed().Count, 2u);
    EXPECT_EQ(store.Malformed().FirstCode, AttrAcctSessionTime);
    // Two attributes are malformed, but code and length stay those of the first, the 2-byte
    // session time; the 3-byte address after it only raises the count.
    EXPECT_EQ(store.Malformed().FirstLength, 2u);
    // The door names the NAS by the address the getter reads.
    PacketWriter door(CodeAccountingRequest, 1, {});
    door.Add(AttrNasIpAddress, shortAddress).AddAddress(AttrNasIpAddress, "10.0.0.5");
    // ReadNasNaming works on the raw packet bytes, with no AttributeStore, so its handling of
    // wrong sizes has to be tested on its own.
    EXPECT_EQ(ReadNasNaming(door.Take()).Ip, "10.0.0.5");
    // And by the IPv6 address of the right size, beside it.
    PacketWriter v6(CodeAccountingRequest, 1, {});
    Bytes address(16, 0);
    // The 16 bytes of 2001:db8::7; those not set here stay zero and are folded into "::" in the
    // text.
    address[0] = 0x20, address[1] = 0x01, address[2] = 0x0d, address[3] = 0xb8, address[15] = 7;
    v6.Add(AttrNasIpv6Address, shortAddress).Add(AttrNasIpv6Address, address).AddAddress(AttrNasIpAddress, "10.0.0.5");
    const NasNaming naming = ReadNasNaming(v6.Take());
    EXPECT_EQ(naming.Ipv6, "2001:db8::7");
    EXPECT_EQ(naming.Ip, "10.0.0.5");
    store.ClearAttributes();
    // Clearing must reset the count along with the entries, or a store used again would blame the
    // next packet for this one's faults.
    EXPECT_EQ(store.Malformed().Count, 0u);
}

// A password attribute that decodes to nothing must not hide a good one after it.
TEST(AttributeStore, RevealsTheFirstNonEmptyPassword) {
    const AuthenticatorBytes auth = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Md5Context md5;
    PacketWriter w(CodeAccessRequest, 1, auth);
    // 15 bytes are less than one 16-byte cipher block, so the first attribute decodes to an empty
    // string and the search goes on to the second.
    w.Add(AttrUserPassword, Bytes(15, 0x55)).Add(AttrUserPassword, HideUserPassword(md5, "secret pw", "key", auth));
    AttributeStore store;
    store.CollectAttributes(Request(CodeAccessRequest, w), AccessMode);
    EXPECT_EQ(store.GetUserPassword(md5, "key", auth), "secret pw");
}

// A Cisco value can arrive as a "name=value" pair of vendor type 1 or under a vendor type of its
// own. The getter takes a name and finds either form.
TEST(AttributeStore, CiscoValuesByPairNameOrVendorType) {
    PacketWriter w(CodeAccountingRequest, 1, {});
    // The incoming conference id has no vendor type of its own and can only come as a pair. The
    // setup time is sent both ways, with the pair first in the packet, and the pair's value is the
    // one expected.
    w.AddVendor(9, 1, "h323-incoming-conf-id=AAAA")
        .AddVendor(9, 24, "h323-conf-id=BBBB")
        .AddVendor(9, 1, "h323-setup-time=from pair")
        .AddVendor(9, 25, "h323-setup-time=from type 25")
        .AddVendor(9, 30, "1F")
        .AddVendor(9, 27, "line one=a\r\nline two")
        .AddVendor(9, 23, "=starts with equals")
        .AddVendor(9, 1, "h323-call-origin=answer");
    AttributeStore store;
    store.CollectAttributes(Request(CodeAccountingRequest, w), AccountingMode);
    struct Case {
        const char* name;
        const char* value;
    };
    // Names are matched without regard to case. "1F" has no "=" and is taken whole; "line
    // one=a\r\nline two" gives "a", from its first line only. A value that begins with "=" has no
    // name before it and is kept whole, sign included. The connect time was not sent, so it is
    // empty.
    const Case cases[] = {
        {"h323-incoming-conf-id", "AAAA"},
        {"h323-conf-id", "BBBB"},
        {"H323-SETUP-TIME", "from pair"},
        {"h323-disconnect-cause", "1F"},
        {"h323-call-type", "a"},
        {"h323-remote-address", "=starts with equals"},
        {"h323-call-origin", "answer"},
        {"h323-connect-time", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store.GetCiscoValue(c.name), c.value);
    }
    // Zero means that the name has no vendor type of its own.
    EXPECT_EQ(CiscoVendorType("h323-incoming-conf-id"), 0);
    EXPECT_EQ(CiscoVendorType("H323-Setup-Time"), 25);
}

using CiscoPairTest = TraceTest;

// A "name=value" pair is split at its first "=" and each part loses the blanks and control
// characters around it; the trace and the getter read the same parts. Once the trace showed
// "answer" for " h323-call-origin=answer" while the database got nothing.
TEST_F(CiscoPairTest, TheTraceAndTheGetterSeeTheSameValue) {
    struct Case {
        const char* pair;  // as the NAS sent it
        const char* name;
        const char* traced;  // the pair as the trace shows it; null: not stored
        const char* value;
    };
    // The trace shows the pair trimmed at its outer ends only: blanks beside the "=" remain and a
    // tab appears as \x09, while the value after "val:" is fully trimmed. So
    // "h323-call-type=\tVoIP" is traced with the tab but read as "VoIP".
    const Case cases[] = {
        {" h323-call-origin=answer", "h323-call-origin", "h323-call-origin=answer", "answer"},
        {"h323-call-origin=answer ", "h323-call-origin", "h323-call-origin=answer", "answer"},
        {"h323-call-origin = answer", "h323-call-origin", "h323-call-origin = answer", "answer"},
        {"h323-call-type=VoIP\r\n", "h323-call-type", "h323-call-type=VoIP", "VoIP"},
        {"h323-call-type=\tVoIP", "h323-call-type", "h323-call-type=\\x09VoIP", "VoIP"},
        {"h323-remote-address =10.1.1.1", "h323-remote-address", "h323-remote-address =10.1.1.1", "10.1.1.1"},
        {" h323-conf-id=3C4D 1A2B 0000 1111", "h323-conf-id", "h323-conf-id=3C4D 1A2B 0000 1111",
         "3C4D 1A2B 0000 1111"},
        {"h323-disconnect-cause=10 ", "h323-disconnect-cause", "h323-disconnect-cause=10", "10"},
        {"H323-Setup-Time= *08:15:30.250 UTC Mon Dec 14 2026", "h323-setup-time",
         "H323-Setup-Time= *08:15:30.250 UTC Mon Dec 14 2026", "*08:15:30.250 UTC Mon Dec 14 2026"},
        // Nothing but blanks after "=", or before it: no value, or no name.
        {"h323-call-type = ", "h323-call-type", nullptr, ""},
        {" = answer", "", nullptr, ""},
        // A conference id is kept even empty, and is then as good as none.
        {"h323-conf-id = ", "h323-conf-id", "h323-conf-id =", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pair);
        PacketWriter w(CodeAccountingRequest, 1, {});
        w.AddVendor(CiscoVendorId, CiscoPairVendorType, c.pair);
        test::LogCapture log;
        AttributeStore store;
        store.CollectAttributes(Request(CodeAccountingRequest, w), AccountingMode);
        // The packet holds nothing but this pair, so the store has one entry if it was kept and
        // none if it was refused.
        EXPECT_EQ(store.Entries().size(), c.traced != nullptr ? 1u : 0u);
        // For a refused pair the trace is not compared here; the missing entry and the empty value
        // are what counts.
        if (c.traced != nullptr) {
            EXPECT_EQ(log.Lines(), Lines{std::string("Valid VSA Attribute: ") + c.traced + " val: " + c.value});
        }
        EXPECT_EQ(store.GetCiscoValue(c.name), c.value);
    }
}

// The dedicated h323 attributes keep their rule (the first line, after its first "=", else the
// whole value), and their value, too, loses the blanks and control characters around it, which
// their trace never showed.
TEST(AttributeStore, H323AttributesGiveTheirValueWithoutBlanksAround) {
    struct Case {
        std::uint8_t vendorType;
        const char* value;
        const char* name;
        const char* expected;
    };
    // "h323-disconnect-cause=1F\r\nnext line" is cut at the line end and then after the "=",
    // leaving "1F". "10 \r\n" has no "=", so the whole line counts and loses only its blanks. A
    // value of nothing but blanks and line ends reads as empty.
    const Case cases[] = {
        {26, "h323-call-origin=answer ", "h323-call-origin", "answer"},
        {26, "h323-call-origin = answer", "h323-call-origin", "answer"},
        {23, "h323-remote-address= 10.1.1.1\r\n", "h323-remote-address", "10.1.1.1"},
        {30, "h323-disconnect-cause=1F\r\nnext line", "h323-disconnect-cause", "1F"},
        {30, "10 \r\n", "h323-disconnect-cause", "10"},
        {27, " \r\n", "h323-call-type", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        PacketWriter w(CodeAccountingRequest, 1, {});
        w.AddVendor(CiscoVendorId, c.vendorType, c.value);
        AttributeStore store;
        store.CollectAttributes(Request(CodeAccountingRequest, w), AccountingMode);
        EXPECT_EQ(store.GetCiscoValue(c.name), c.expected);
    }
}

// Looks up the standard attributes in both directions. Zero is the answer for an unknown name, and
// an empty name the answer for an unknown code.
TEST(Dictionary, NamesAndCodes) {
    EXPECT_EQ(AttributeCodeByName("Called-Station-Id"), 30);
    // Unlike the h323 names, these are matched with regard to case.
    EXPECT_EQ(AttributeCodeByName("called-station-id"), 0);
    // The h323 names belong to the vendor's attributes and are not in this table.
    EXPECT_EQ(AttributeCodeByName("h323-conf-id"), 0);
    EXPECT_EQ(AttributeNameByCode(85), "Acct-Interim-Interval");
    EXPECT_EQ(AttributeNameByCode(28), "");
    EXPECT_EQ(AttributeNameByCode(0), "");
}

}  // namespace
}  // namespace rad
