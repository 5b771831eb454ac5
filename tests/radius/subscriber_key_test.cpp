// The subscriber key the door reads from a datagram's raw attributes, and the partition it goes
// to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "radius/dictionary.h"
#include "radius/packet.h"
#include "radius/packet_writer.h"
#include "radius/subscriber_key.h"

namespace rad {
namespace {

struct Attribute {
    std::uint8_t Type;
    std::string Value;
};

std::vector<std::uint8_t> Datagram(std::uint8_t code, const std::vector<Attribute>& attributes) {
    PacketWriter writer(code, 1, {});
    for (const Attribute& a : attributes) writer.AddText(a.Type, a.Value);
    return writer.Take();
}

std::string KeyOf(const std::vector<std::uint8_t>& datagram) {
    const auto key = SubscriberKey(datagram);
    return {key.begin(), key.end()};
}

TEST(SubscriberKeyTest, TheUserNameElseForAccountingTheClassElseTheSessionId) {
    const struct {
        const char* name;
        std::uint8_t code;
        std::vector<Attribute> attributes;
        const char* key;
    } cases[] = {
        {"access: User-Name", CodeAccessRequest, {{AttrClass, "c"}, {AttrUserName, "alice"}}, "alice"},
        {"access without User-Name: none", CodeAccessRequest, {{AttrClass, "c"}, {AttrAcctSessionId, "s"}}, ""},
        {"accounting: User-Name first", CodeAccountingRequest,
         {{AttrAcctSessionId, "s"}, {AttrClass, "c"}, {AttrUserName, "bob"}}, "bob"},
        {"accounting: Class only", CodeAccountingRequest, {{AttrAcctSessionId, "s"}, {AttrClass, "c1"}}, "c1"},
        {"accounting: the first Class", CodeAccountingRequest, {{AttrClass, "c1"}, {AttrClass, "c2"}}, "c1"},
        {"accounting: Acct-Session-Id only", CodeAccountingRequest, {{AttrAcctSessionId, "s1"}}, "s1"},
        {"accounting: an empty User-Name names no one", CodeAccountingRequest,
         {{AttrUserName, ""}, {AttrClass, "c1"}}, "c1"},
        {"accounting: none", CodeAccountingRequest, {{AttrCallingStationId, "555"}}, ""},
        {"trailing blanks are no part of the name", CodeAccessRequest, {{AttrUserName, "p1  "}}, "p1"},
        {"blanks before it are", CodeAccessRequest, {{AttrUserName, " p1"}}, " p1"},
        {"a name of blanks names no one", CodeAccountingRequest, {{AttrUserName, "   "}, {AttrClass, "c1 "}}, "c1"},
        {"Status-Server: none", CodeStatusServer, {{AttrClass, "c"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeyOf(Datagram(c.code, c.attributes)), c.key);
    }
    // Less than a header, and a chain broken before the name: nothing read past the bytes.
    EXPECT_EQ(KeyOf({CodeAccountingRequest, 1, 0}), "");
    std::vector<std::uint8_t> broken = Datagram(CodeAccessRequest, {{AttrClass, "c"}});
    broken.insert(broken.end(), {AttrUserName, 40, 'x'});
    EXPECT_EQ(KeyOf(broken), "");
}

TEST(SubscriberKeyTest, OneSubscriberOnePartitionAndSubscribersSpreadOverAll) {
    const auto access = [](const std::string& user) {
        return Datagram(CodeAccessRequest, {{AttrUserName, user}, {AttrCallingStationId, "555"}});
    };
    const auto stop = [](const std::string& user, const std::string& session) {
        return Datagram(CodeAccountingRequest, {{AttrAcctSessionId, session}, {AttrUserName, user}});
    };
    constexpr std::size_t Partitions = 4;
    std::vector<int> served(Partitions);
    for (int i = 0; i < 1000; ++i) {
        const std::string user = "subscriber" + std::to_string(i);
        const std::size_t partition = SubscriberPartition(access(user), Partitions);
        ASSERT_LT(partition, Partitions);
        // Whatever else the request carries, and whichever case its letters are in.
        EXPECT_EQ(SubscriberPartition(stop(user, "s" + std::to_string(i)), Partitions), partition);
        EXPECT_EQ(SubscriberPartition(access("SUBSCRIBER" + std::to_string(i)), Partitions), partition);
        ++served[partition];
    }
    for (std::size_t p = 0; p < Partitions; ++p) EXPECT_GT(served[p], 200) << "partition " << p;
    // Without a key, and with one partition, the first.
    EXPECT_EQ(SubscriberPartition(Datagram(CodeAccountingRequest, {}), Partitions), 0u);
    EXPECT_EQ(SubscriberPartition(access("   "), Partitions), 0u);
    EXPECT_EQ(SubscriberPartition(access("alice"), 1), 0u);
}

// Forms the billing database takes for one subscriber must meet in one partition, or two of its
// admissions run in parallel transactions that do not see each other's reservation.
TEST(SubscriberKeyTest, WhatTheDatabaseTakesAsOneSubscriberMeetsInOnePartition) {
    const auto access = [](const std::string& user) { return Datagram(CodeAccessRequest, {{AttrUserName, user}}); };
    const auto classOnly = [](const std::string& value) {
        return Datagram(CodeAccountingRequest, {{AttrAcctSessionId, "s"}, {AttrClass, value}});
    };
    const struct {
        const char* name;
        std::vector<std::uint8_t> first, second;
    } cases[] = {
        {"a trailing blank", access("p1"), access("p1 ")},
        {"several trailing blanks", access("p1"), access("p1\x20\x20\x20")},
        {"Latin letters of either case", access("Alice"), access("aLICE ")},
        {"Cyrillic letters of either case (Windows-1251)", access("\xC8\xE2\xE0\xED"), access("\xE8\xC2\xC0\xCD")},
        {"Yo of either case", access("\xA8\xEB\xEA\xE0"), access("\xB8\xEB\xEA\xE0")},
        {"a Class with a trailing blank", classOnly("1234"), classOnly("1234 ")},
        {"the User-Name of an Access-Request and of its Stop", access("bob"),
         Datagram(CodeAccountingRequest, {{AttrClass, "77"}, {AttrUserName, "bob  "}})},
    };
    for (std::size_t partitions : {2u, 3u, 8u, 64u}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", partitions " + std::to_string(partitions));
            EXPECT_EQ(SubscriberPartition(c.first, partitions), SubscriberPartition(c.second, partitions));
        }
    }
}

}  // namespace
}  // namespace rad
