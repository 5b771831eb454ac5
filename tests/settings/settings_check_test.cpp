#include "settings/settings_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace rad {
namespace {

// A machine whose only addresses are 127.0.0.1 and ::1, with port 1813 taken (and 1815 on ::1), and
// one sound database "DB".
SettingsProbe Machine() {
    SettingsProbe probe;
    probe.IsLocalAddress = [](const std::string& ip) {
        return ip == "127.0.0.1" || ip == "0.0.0.0" || ip == "::1" || ip == "::";
    };
    probe.PortFree = [](const std::string& ip, std::uint16_t port) {
        return port != 1813 && !(ip == "::1" && port == 1815);
    };
    probe.DatabaseProblem = [](const DatabaseSection& section) {
        return section.Name == "DB" ? std::string() : std::string("cannot be opened: no such file");
    };
    return probe;
}

constexpr const char* Sound =
    "[LOG]\nErrors=1\n[SERVER]\nLocalIP=127.0.0.1\nAccessPort=1812\nAccountingPort=1814\n"
    "[NAS_1]\nNAS_IP=10.0.0.1\nSharedSecret=Xq3v9Lr2Tz8Wm4Kp7Yd1Hs\nDBConnectionSec=DB\n"
    "[DB]\nPATH=/var/lib/billing.fdb\n[REPLY-MESSAGES]\nDefault=Refused\n";

// The sound settings with one piece of text replaced; a piece it lacks fails the case.
std::string Edited(const std::string& from, const std::string& to) {
    std::string text = Sound;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

constexpr const char* NoneUsable =
    "error: [NAS_...]: no NAS section has both a secret and an address it is reached from: the "
    "server would serve no one";

TEST(SettingsCheck, ASoundFileHasNoProblems) {
    EXPECT_EQ(CheckSettingsText(Sound, Machine()), std::vector<std::string>{});
}

TEST(SettingsCheck, EveryProblemIsNamedBySectionAndKey) {
    struct Case {
        const char* name;
        std::string from;  // replaced in the sound file
        std::string to;
        std::string problem;
        bool noneUsable = false;  // the file's one NAS is unusable, which is an error of its own
    };
    const std::string longMessage(254, 'x');
    const Case cases[] = {
        {"a typo in a key", "Errors=1", "Erors=1",
         "warning: [LOG] Erors: unknown key (a typo? it is ignored)"},
        {"an unknown section", "[LOG]", "[LOGS]",
         "warning: [LOGS]: unknown section (a typo? no NAS names it as its database)"},
        {"no number", "AccessPort=1812", "AccessPort=18x2",
         "error: [SERVER] AccessPort: \"18x2\" is no number: the server would listen on port 1812 "
         "instead"},
        {"a port out of range", "AccessPort=1812", "AccessPort=70000",
         "error: [SERVER] AccessPort: 70000 is no UDP port (1 to 65535)"},
        {"a port taken", "AccountingPort=1814", "AccountingPort=1813",
         "error: [SERVER] AccountingPort: port 1813 on 127.0.0.1 is taken"},
        {"an address of another host", "LocalIP=127.0.0.1", "LocalIP=192.0.2.7",
         "error: [SERVER] LocalIP: 192.0.2.7 is not an address of this host"},
        {"an IPv6 address of another host in a list", "LocalIP=127.0.0.1",
         "LocalIP=::1, 2001:db8::7",
         "error: [SERVER] LocalIP: 2001:db8::7 is not an address of this host"},
        {"a taken port on the second address of a list",
         "LocalIP=127.0.0.1\nAccessPort=1812\nAccountingPort=1814",
         "LocalIP=127.0.0.1,::1\nAccessPort=1812\nAccountingPort=1815",
         "error: [SERVER] AccountingPort: port 1815 on ::1 is taken"},
        {"a source that is no IPv6 address", "DBConnectionSec=DB\n[DB]",
         "DBConnectionSec=DB\nSource=2001:db8::/64, 2001:db8:::1\n[DB]",
         "warning: [NAS_1] Source: \"2001:db8:::1\" is no IPv4 or IPv6 address or prefix: it is "
         "ignored"},
        {"no secret", "SharedSecret=Xq3v9Lr2Tz8Wm4Kp7Yd1Hs\n", "",
         "warning: [NAS_1] SharedSecret: missing or empty: the server refuses this NAS", true},
        {"an empty secret", "SharedSecret=Xq3v9Lr2Tz8Wm4Kp7Yd1Hs", "SharedSecret=",
         "warning: [NAS_1] SharedSecret: missing or empty: the server refuses this NAS", true},
        {"no database section", "DBConnectionSec=DB\n[DB]\nPATH=/var/lib/billing.fdb\n",
         "DBConnectionSec=BILLING\n",
         "warning: [NAS_1] DBConnectionSec: names [BILLING], which is not in the file"},
        {"a duplicate NAS address", "[DB]",
         "[NAS_2]\nNAS_IP=10.0.0.1\nSharedSecret=Xq3v9Lr2Tz8Wm4Kp7Yd1Hs\nDBConnectionSec=DB\n[DB]",
         "warning: [NAS_2] NAS_IP: 10.0.0.1 is also [NAS_1]'s: only the first is found"},
        {"a database that cannot be opened", "DBConnectionSec=DB\n[DB]",
         "DBConnectionSec=DB2\n[DB2]", "warning: [DB2]: cannot be opened: no such file"},
        {"a database without a path", "PATH=/var/lib/billing.fdb", "",
         "warning: [DB] PATH: missing: no database to open"},
        {"a reply message too long", "Default=Refused", "Default=" + longMessage,
         "warning: [REPLY-MESSAGES] Default: 254 bytes: a reply carries at most 253"},
        {"a key given twice", "Errors=1", "Errors=1\nErrors=0",
         "warning: [LOG] Errors: given twice: only the first counts"},
        {"a short secret", "SharedSecret=Xq3v9Lr2Tz8Wm4Kp7Yd1Hs", "SharedSecret=s3cret",
         "warning: [NAS_1] SharedSecret: 6 characters: a secret shorter than 16 can be found from "
         "one captured reply; "
         "use 22 or more random characters"},
        {"the obsolete source switch", "DBConnectionSec=DB\n[DB]",
         "DBConnectionSec=DB\nDropOtherSourceAddress=1\n[DB]",
         "warning: [NAS_1] DropOtherSourceAddress: obsolete: a datagram is always taken only from "
         "an address of its "
         "NAS (NAS_IP or Source); the key is ignored"},
        {"a source that is no address", "DBConnectionSec=DB\n[DB]",
         "DBConnectionSec=DB\nSource=10.0.0.0/24, 10.0.0.300\n[DB]",
         "warning: [NAS_1] Source: \"10.0.0.300\" is no IPv4 or IPv6 address or prefix: it is "
         "ignored"},
        {"a NAS known by its identifier alone", "NAS_IP=10.0.0.1", "NAS_Identifier=gw1",
         "warning: [NAS_1] Source: no NAS_IP address and no Source: no datagram can reach this "
         "NAS; add "
         "Source=<the address it sends from>",
         true},
        {"partitions out of range", "PATH=/var/lib/billing.fdb",
         "PATH=/var/lib/billing.fdb\nPartitions=0",
         "warning: [DB] Partitions: 0 is out of 1 to 64: 1 is taken"},
        {"partitions that are no number", "PATH=/var/lib/billing.fdb",
         "PATH=/var/lib/billing.fdb\nPartitions=many",
         "warning: [DB] Partitions: \"many\" is no number: the default is taken"},
        {"a NAS_IP with leading zeros", "NAS_IP=10.0.0.1", "NAS_IP=010.0.0.1",
         "warning: [NAS_1] Source: no NAS_IP address and no Source: no datagram can reach this "
         "NAS; add "
         "Source=<the address it sends from>",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = Edited(c.from, c.to);
        std::vector<std::string> expected{c.problem};
        if (c.noneUsable) expected.push_back(NoneUsable);
        EXPECT_EQ(CheckSettingsText(text, Machine()), expected);
    }
}

// A value that is no number (or no address) is an error where the default would have the server
// listen elsewhere than the file says, and a warning where the default serves as well.
TEST(SettingsCheck, AValueThatIsNoNumberFailsOnlyWhereTheServerListens) {
    struct Case {
        std::string from;  // replaced in the sound file
        std::string to;
        std::string problem;
    };
    const Case cases[] = {
        {"AccessPort=1812", "AccessPort=21812x",
         "error: [SERVER] AccessPort: \"21812x\" is no number: the server would listen on port 1812 "
         "instead"},
        {"AccountingPort=1814", "AccountingPort=",
         "error: [SERVER] AccountingPort: \"\" is no number: the server would listen on port 1813 "
         "instead"},
        {"LocalIP=127.0.0.1", "LocalIP=127.0.0.l",
         "error: [SERVER] LocalIP: \"127.0.0.l\" is no IPv4 or IPv6 address"},
        {"LocalIP=127.0.0.1", "LocalIP=127.0.0.1, 10.0.0.300",
         "error: [SERVER] LocalIP: \"10.0.0.300\" is no IPv4 or IPv6 address"},
        {"AccessPort=1812", "AccessPort=1812\nQueueLimit=lots",
         "warning: [SERVER] QueueLimit: \"lots\" is no number: the default is taken"},
        {"Errors=1", "Errors=yes", "warning: [LOG] Errors: \"yes\" is no number: the default is taken"},
        {"DBConnectionSec=DB\n", "DBConnectionSec=DB\nReconnectAttemptCount=3x\n",
         "warning: [NAS_1] ReconnectAttemptCount: \"3x\" is no number: the default is taken"},
        {"DBConnectionSec=DB\n", "DBConnectionSec=DB\nRequireMessageAuthenticator=always\n",
         "warning: [NAS_1] RequireMessageAuthenticator: \"always\" is no number: the default is taken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        EXPECT_EQ(CheckSettingsText(Edited(c.from, c.to), Machine()), std::vector<std::string>{c.problem});
    }
}

// Where the system says who holds a taken port, the line names it: the operator knows what to stop.
TEST(SettingsCheck, ATakenPortNamesItsHolderWhereKnown) {
    SettingsProbe probe = Machine();
    probe.PortHolder = [](std::uint16_t port) {
        return port == 1813 ? std::string("process 4242 (nc)") : std::string();
    };
    EXPECT_EQ(CheckSettingsText(Edited("AccountingPort=1814", "AccountingPort=1813"), probe),
              std::vector<std::string>{
                  "error: [SERVER] AccountingPort: port 1813 on 127.0.0.1 is taken by process 4242 (nc)"});
}

TEST(SettingsCheck, WhatTheSourceRulesTakeIsSound) {
    for (const std::string extra :
         {"Source=192.0.2.7", "Source=192.0.2.0/24, 198.51.100.9", "Source=10.20.0.0/16",
          "Source=2001:db8::7", "Source=2001:db8:5:6::/64, 192.0.2.7",
          "Source=::ffff:192.0.2.0/120", "RequireMessageAuthenticator=auto",
          "RequireMessageAuthenticator=0"}) {
        SCOPED_TRACE(extra);
        std::string text = Sound;
        text.replace(text.find("DBConnectionSec=DB\n"), 0, extra + "\n");
        EXPECT_EQ(CheckSettingsText(text, Machine()), std::vector<std::string>{});
    }
}

// What opens the door to strangers, weakens a defence or hides part of the file. Errors are what
// the server would run unsafely with, or on less of the file than it shows; the status is the
// check's exit status.
TEST(SettingsCheck, WhatOpensOrWeakensTheDoorIsSaid) {
    const std::string zero(1, '\0');
    const std::string secondNas =
        "[NAS_2]\nNAS_IP=10.0.0.2\nSharedSecret=Pw7Lk2Zr9Qx4Tn6Vb1Hc8M\nDBConnectionSec=DB\n";
    struct Case {
        const char* name;
        std::string from;  // replaced in the sound file
        std::string to;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a source of every address",
         "DBConnectionSec=DB\n[DB]",
         "DBConnectionSec=DB\nSource=0.0.0.0/0\n[DB]",
         {"error: [NAS_1] Source: 0.0.0.0/0 lets 4294967296 addresses speak for this NAS, as good "
          "as anyone; a "
          "prefix shorter than /8 is no NAS's network: name the addresses it sends from"}},
        {"a source of half the Internet's /8s",
         "DBConnectionSec=DB\n[DB]",
         "DBConnectionSec=DB\nSource=10.0.0.0/7\n[DB]",
         {"error: [NAS_1] Source: 10.0.0.0/7 lets 33554432 addresses speak for this NAS, as good "
          "as anyone; a "
          "prefix shorter than /8 is no NAS's network: name the addresses it sends from"}},
        {"a private /8",
         "DBConnectionSec=DB\n[DB]",
         "DBConnectionSec=DB\nSource=192.0.2.9, 10.0.0.0/8\n[DB]",
         {"warning: [NAS_1] Source: 10.0.0.0/8 lets 16777216 addresses speak for this NAS; a "
          "prefix shorter than /16 "
          "is rarely one NAS's: name the addresses it sends from if you can"}},
        {"a /15",
         "DBConnectionSec=DB\n[DB]",
         "DBConnectionSec=DB\nSource=172.16.0.0/15\n[DB]",
         {"warning: [NAS_1] Source: 172.16.0.0/15 lets 131072 addresses speak for this NAS; a "
          "prefix shorter than /16 "
          "is rarely one NAS's: name the addresses it sends from if you can"}},
        {"an IPv6 source of every address",
         "DBConnectionSec=DB\n[DB]",
         "DBConnectionSec=DB\nSource=::/0\n[DB]",
         {"error: [NAS_1] Source: ::/0 lets 2^128 addresses speak for this NAS, as good as anyone; "
          "a prefix "
          "shorter than /32 is no NAS's network: name the addresses it sends from"}},
        {"an IPv6 prefix wider than an allocation",
         "DBConnectionSec=DB\n[DB]",
         "DBConnectionSec=DB\nSource=2001:db8::/31\n[DB]",
         {"error: [NAS_1] Source: 2001:db8::/31 lets 2^97 addresses speak for this NAS, as good as "
          "anyone; a "
          "prefix shorter than /32 is no NAS's network: name the addresses it sends from"}},
        {"an IPv6 site",
         "DBConnectionSec=DB\n[DB]",
         "DBConnectionSec=DB\nSource=2001:db8:7::/48\n[DB]",
         {"warning: [NAS_1] Source: 2001:db8:7::/48 lets 2^80 addresses speak for this NAS; a "
          "prefix shorter "
          "than /64 is rarely one NAS's: name the addresses it sends from if you can"}},
        // Judged by what they hold: each holds every IPv4 address (::ffff:0:0/96).
        {"::/80 holds all of IPv4", "DBConnectionSec=DB\n[DB]", "DBConnectionSec=DB\nSource=::/80\n[DB]",
         {"error: [NAS_1] Source: ::/80 holds every IPv4 address (::ffff:0:0/96), as good as anyone: name the "
          "addresses it sends from"}},
        {"::/64 holds all of IPv4", "DBConnectionSec=DB\n[DB]", "DBConnectionSec=DB\nSource=::/64\n[DB]",
         {"error: [NAS_1] Source: ::/64 holds every IPv4 address (::ffff:0:0/96), as good as anyone: name the "
          "addresses it sends from"}},
        {"::ffff:0:0/95 holds all of IPv4", "DBConnectionSec=DB\n[DB]",
         "DBConnectionSec=DB\nSource=::ffff:0:0/95\n[DB]",
         {"error: [NAS_1] Source: ::fffe:0:0/95 holds every IPv4 address (::ffff:0:0/96), as good as anyone: "
          "name the addresses it sends from"}},
        {"::/32 holds all of IPv4, not only 2^96 addresses", "DBConnectionSec=DB\n[DB]",
         "DBConnectionSec=DB\nSource=::/32\n[DB]",
         {"error: [NAS_1] Source: ::/32 holds every IPv4 address (::ffff:0:0/96), as good as anyone: name the "
          "addresses it sends from"}},
        {"::ffff:0:0/96 is IPv4's every address", "DBConnectionSec=DB\n[DB]",
         "DBConnectionSec=DB\nSource=::ffff:0:0/96\n[DB]",
         {"error: [NAS_1] Source: 0.0.0.0/0 lets 4294967296 addresses speak for this NAS, as good as anyone; a "
          "prefix shorter than /8 is no NAS's network: name the addresses it sends from"}},
        {"a prefix beside the mapped ones holds none of IPv4", "DBConnectionSec=DB\n[DB]",
         "DBConnectionSec=DB\nSource=::fffe:0:0/96\n[DB]", {}},
        {"one port bound twice: an address and the dual-stack wildcard", "LocalIP=127.0.0.1",
         "LocalIP=127.0.0.1,::",
         {"error: [SERVER] LocalIP: :: and 127.0.0.1 would bind the same ports twice, and the server would "
          "not start: name each address once"}},
        {"one port bound twice: the IPv4 wildcard and an address", "LocalIP=127.0.0.1",
         "LocalIP=0.0.0.0, 127.0.0.1",
         {"error: [SERVER] LocalIP: 127.0.0.1 and 0.0.0.0 would bind the same ports twice, and the server would "
          "not start: name each address once"}},
        {"one address twice", "LocalIP=127.0.0.1", "LocalIP=127.0.0.1,127.0.0.1",
         {"error: [SERVER] LocalIP: 127.0.0.1 and 127.0.0.1 would bind the same ports twice, and the "
          "server would not start: name each address once"}},
        {"both wildcards", "LocalIP=127.0.0.1", "LocalIP=::,0.0.0.0",
         {"error: [SERVER] LocalIP: 0.0.0.0 and :: would bind the same ports twice, and the "
          "server would not start: name each address once"}},
        {"both families, each once", "LocalIP=127.0.0.1", "LocalIP=127.0.0.1,::1", {}},
        {"the IPv4 wildcard beside an IPv6 address", "LocalIP=127.0.0.1", "LocalIP=0.0.0.0,::1", {}},
        {"an IPv4 prefix written the IPv6 way is held to IPv4's rules",
         "DBConnectionSec=DB\n[DB]",
         "DBConnectionSec=DB\nSource=::ffff:10.0.0.0/104\n[DB]",
         {"warning: [NAS_1] Source: 10.0.0.0/8 lets 16777216 addresses speak for this NAS; a "
          "prefix shorter "
          "than /16 is rarely one NAS's: name the addresses it sends from if you can"}},
        {"a mapped source meets the IPv4 address",
         "[DB]",
         secondNas + "Source=::ffff:10.0.0.1\n[DB]",
         {"warning: [NAS_2] Source: 10.0.0.1 also reaches [NAS_1], whose secret differs: whoever "
          "sends from there "
          "may speak for either"}},
        {"one IPv6 address, two secrets",
         "DBConnectionSec=DB\n[DB]",
         "DBConnectionSec=DB\nSource=2001:db8::1\n" + secondNas + "Source=2001:db8::/120\n[DB]",
         {"warning: [NAS_2] Source: 2001:db8::1 also reaches [NAS_1], whose secret differs: "
          "whoever sends from "
          "there may speak for either"}},
        {"one address, two secrets",
         "[DB]",
         secondNas + "Source=10.0.0.1\n[DB]",
         {"warning: [NAS_2] Source: 10.0.0.1 also reaches [NAS_1], whose secret differs: whoever "
          "sends from there may "
          "speak for either"}},
        {"a later prefix holding an earlier address",
         "[DB]",
         secondNas + "Source=10.0.0.0/24\n[DB]",
         {"warning: [NAS_2] Source: 10.0.0.1 also reaches [NAS_1], whose secret differs: whoever "
          "sends from there may "
          "speak for either"}},
        {"an earlier prefix holding a later address",
         "DBConnectionSec=DB\n[DB]",
         "DBConnectionSec=DB\nSource=10.0.0.0/"
         "24\n[NAS_2]\nNAS_IP=10.0.0.7\nSharedSecret=Pw7Lk2Zr9Qx4Tn6Vb1Hc8M\n"
         "DBConnectionSec=DB\n[DB]",
         {"warning: [NAS_2] Source: 10.0.0.7 also reaches [NAS_1], whose secret differs: whoever "
          "sends from there may "
          "speak for either"}},
        {"the same secret behind one address",
         "[DB]",
         "[NAS_2]\nNAS_IP=10.0.0.2\nSource=10.0.0.1\nSharedSecret="
         "Xq3v9Lr2Tz8Wm4Kp7Yd1Hs\nDBConnectionSec=DB\n[DB]",
         {}},
        {"a negative reply cache time",
         "AccountingPort=1814",
         "AccountingPort=1814\nReplyCacheSeconds=-1",
         {"error: [SERVER] ReplyCacheSeconds: -1 is below 0: the server would take 0, and every "
          "copy of a request "
          "would reach the database again (the retransmission defence off); write 0 if that is "
          "meant"}},
        {"a negative reply cache time in hexadecimal",
         "AccountingPort=1814",
         "AccountingPort=1814\nReplyCacheSeconds=$FFFFFFF6",
         {"error: [SERVER] ReplyCacheSeconds: -10 is below 0: the server would take 0, and every "
          "copy of a request "
          "would reach the database again (the retransmission defence off); write 0 if that is "
          "meant"}},
        {"no reply cache on purpose",
         "AccountingPort=1814",
         "AccountingPort=1814\nReplyCacheSeconds=0",
         {}},
        {"a zero byte before a NAS section",
         "[NAS_1]",
         zero + "[NAS_1]",
         {"error: line 7: a zero byte: the server reads nothing after it, so 3 section(s) are "
          "lost, [NAS_1] the "
          "first; remove the byte",
          "error: [NAS_...]: no NAS section: every request is dropped as from an unknown NAS"}},
        {"a zero byte in the last section, CR LF lines",
         "Default=Refused\n",
         "Default=Ref" + zero + "used\r\n",
         {"error: line 14: a zero byte: the server reads nothing after it, so the rest of this "
          "section is lost; "
          "remove the byte"}},
        {"zero bytes at the end",
         "Default=Refused\n",
         "Default=Refused\n" + zero + zero + "\n",
         {"warning: line 15: a zero byte at the end of the file: nothing is lost, but remove it"}},
        {"a byte-order mark",
         "[LOG]",
         std::string(Utf8ByteOrderMark) + "[LOG]",
         {"warning: line 1: a UTF-8 byte-order mark (Notepad writes one): skipped; the server "
          "takes every text as its "
          "bytes, so save the file as ANSI (Windows-1251) if it holds Russian text"}},
        {"a second SERVER section",
         "[DB]",
         "[SERVER]\nLocalIP=192.0.2.7\n[DB]",
         {"warning: [SERVER]: a second section of this name: the server reads only the first, this "
          "one is ignored"}},
        {"a second LOG section in lower case",
         "[DB]",
         "[log]\nErrors=0\n[DB]",
         {"warning: [log]: a second section of this name: the server reads only the first, this "
          "one is ignored"}},
        {"a second database section",
         "[REPLY-MESSAGES]",
         "[db]\nPATH=/elsewhere.fdb\n[REPLY-MESSAGES]",
         {"warning: [db]: a second section of this name: the server reads only the first, this one "
          "is ignored"}},
        {"a second NAS section of one name",
         "[DB]",
         "[NAS_1]\nNAS_IP=10.0.0.9\nSharedSecret=Xq3v9Lr2Tz8Wm4Kp7Yd1Hs\nDBConnectionSec=DB\n[DB]",
         {"warning: [NAS_1]: a second section of this name: a NAS of its own, but the logs cannot "
          "tell the two apart"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = Edited(c.from, c.to);
        const auto lines = CheckSettingsText(text, Machine());
        EXPECT_EQ(lines, c.lines);
        const bool anyError = std::any_of(c.lines.begin(), c.lines.end(), [](const std::string& l) {
            return l.starts_with("error: ");
        });
        EXPECT_EQ(SettingsCheckStatus(lines), anyError ? 1 : 0);
    }
}

// The procedures key a session by NAS_IP_ADDRESS: a database that declares it too short for an
// IPv6 NAS's address would fail every call of that NAS.
TEST(SettingsCheck, AnIpv6NasNeedsRoomForItsAddressInTheProcedures) {
    const struct {
        const char* name;
        std::string nas;  // the NAS section's address lines
        std::optional<std::int32_t> room;
        std::string line;  // empty: none
    } cases[] = {
        {"IPv6 NAS_IP, 15 characters", "NAS_IP=2001:db8:aaaa:bbbb::17\n", 15,
         "error: [NAS_1] DBConnectionSec: [DB]'s procedures take NAS_IP_ADDRESS in 15 characters: this IPv6 NAS "
         "could not be told apart from another (its address takes up to 22), and its calls would fail; declare "
         "it 45 characters"},
        {"IPv6 NAS_IP that fits", "NAS_IP=2001:db8::17\n", 12, ""},
        {"IPv6 NAS_IP, the reference schema's 45", "NAS_IP=2001:db8:1:2:3:4:5:6\n", 45, ""},
        {"an IPv6 Source of many hosts, 38 characters", "NAS_Identifier=gw\nSource=2001:db8::/64\n", 38,
         "error: [NAS_1] DBConnectionSec: [DB]'s procedures take NAS_IP_ADDRESS in 38 characters: this IPv6 NAS "
         "could not be told apart from another (its address takes up to 39), and its calls would fail; declare "
         "it 45 characters"},
        {"an IPv4 NAS, 15 characters", "NAS_IP=10.0.0.1\n", 15, ""},
        {"a database not read", "NAS_IP=2001:db8::17\n", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsProbe probe = Machine();
        probe.NasAddressCharacters = [&](const DatabaseSection&) { return c.room; };
        const std::string text = Edited("NAS_IP=10.0.0.1\n", c.nas);
        std::vector<std::string> expected;
        if (!c.line.empty()) expected.push_back(c.line);
        std::vector<std::string> lines = CheckSettingsText(text, probe);
        std::erase_if(lines, [](const std::string& l) { return l.find("DBConnectionSec") == std::string::npos; });
        EXPECT_EQ(lines, expected);
    }
}

// Which earlier section a NAS shares an address with, when prefixes nest: the first of another
// secret, however the addresses meet.
TEST(SettingsCheck, SharedSourcesNameTheFirstSectionOfAnotherSecret) {
    const std::string text =
        std::string(Sound) +
        "[NAS_WIDE]\nNAS_IP=10.0.0.200\nSource=10.0.0.0/24\nSharedSecret=Wd5Rt8Yp2Lk7Mn3Bv6Cx9Z\n"
        "[NAS_SAME]\nNAS_IP=10.0.0.1\nSharedSecret=Xq3v9Lr2Tz8Wm4Kp7Yd1Hs\n"
        "[NAS_INNER]\nSource=10.0.0.64/"
        "26\nNAS_Identifier=inner\nSharedSecret=Xq3v9Lr2Tz8Wm4Kp7Yd1Hs\n"
        "[NAS_APART]\nNAS_IP=10.0.1.1\nSharedSecret=Ap4Rt8Yp2Lk7Mn3Bv6Cx9Z\n";
    std::vector<std::string> shared;
    for (const auto& line : CheckSettingsText(text, Machine())) {
        if (line.find("also reaches") != std::string::npos) shared.push_back(line);
    }
    const std::string tail =
        "], whose secret differs: whoever sends from there may speak for either";
    EXPECT_EQ(
        shared,
        (std::vector<std::string>{
            "warning: [NAS_WIDE] Source: 10.0.0.1 also reaches [NAS_1" + tail,
            // NAS_1's secret: the first of another is NAS_WIDE, met at NAS_SAME's own address.
            "warning: [NAS_SAME] Source: 10.0.0.1 also reaches [NAS_WIDE" + tail,
            "warning: [NAS_INNER] Source: 10.0.0.64/26 also reaches [NAS_WIDE" + tail,
        }));
}

// What keeps the server from serving anyone is an error; a missing [SERVER] only a warning, as the
// server listens on its defaults.
TEST(SettingsCheck, NoUsableNasIsAnError) {
    EXPECT_EQ(
        CheckSettingsText("[LOG]\nErrors=1\n", Machine()),
        (std::vector<std::string>{
            "error: [NAS_...]: no NAS section: every request is dropped as from an unknown NAS",
            "warning: [SERVER]: missing: the server listens on 0.0.0.0, ports 1812 and 1813",
            "error: [SERVER] AccountingPort: port 1813 on 0.0.0.0 is taken"}));
    const std::string noSecret =
        "[NAS_1]\nNAS_IP=10.0.0.1\nDBConnectionSec=DB\n[DB]\nPATH=/var/lib/billing.fdb\n"
        "[SERVER]\nAccountingPort=1814\n";
    const std::string unreachable =
        "[NAS_1]\nNAS_Identifier=gw1\nSharedSecret=Xq3v9Lr2Tz8Wm4Kp7Yd1Hs\n"
        "DBConnectionSec=DB\n[DB]\nPATH=/var/lib/billing.fdb\n[SERVER]\nAccountingPort=1814\n";
    for (const std::string& text : {noSecret, unreachable, noSecret + unreachable}) {
        SCOPED_TRACE(text);
        const auto lines = CheckSettingsText(text, Machine());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), NoneUsable);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return !IsSettingsWarning(l); }),
                  1);
    }
}

}  // namespace
}  // namespace rad
