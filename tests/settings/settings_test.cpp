#include <gtest/gtest.h>

#include "logging/process_log.h"
#include "platform/process.h"
#include "settings/settings.h"
#include "settings/settings_keys.h"
#include "support/temp_dir.h"

namespace rad {
namespace {

class SettingsTest : public testing::Test {
protected:
    void Load(const std::string& text) {
        test::WriteFile(dir_.File("Radius.ini"), text);
        s = LoadSettings(dir_.File("Radius.ini"));
    }

    test::TempDir dir_;
    Settings s;
};

TEST_F(SettingsTest, MissingFileKeepsTheStartValues) {
    s = LoadSettings(dir_.File("absent.ini"));
    EXPECT_EQ(s.LocalIP, "");
    EXPECT_EQ(s.AccessPort, 0);
    EXPECT_EQ(s.AccountingPort, 0);
    EXPECT_EQ(s.LogLevels, ErrorsOnly);
    EXPECT_TRUE(s.Nas.empty());
    EXPECT_TRUE(s.Databases.empty());
}

TEST_F(SettingsTest, FileWithoutServerSectionGivesTheServerDefaults) {
    Load("[NAS_1]\nNAS_IP=10.0.0.5\n");
    EXPECT_EQ(s.LocalIP, "0.0.0.0");
    EXPECT_EQ(s.AccessPort, 1812);
    EXPECT_EQ(s.AccountingPort, 1813);
    EXPECT_EQ(s.OpID, 0);
    EXPECT_EQ(s.ClientID, 0);
    // Without the LOG keys nothing is written through the levels at all.
    EXPECT_EQ(s.LogLevels, 0);
}

// The one table the server and the check read: every number it gives as a default is one the
// server can read, and a file without the keys gets those defaults.
TEST_F(SettingsTest, TheKeyTableGivesTheDefaults) {
    for (const auto table : {std::span<const SettingsKey>(LogKeys), std::span<const SettingsKey>(ServerKeys),
                             std::span<const SettingsKey>(NasKeys), std::span<const SettingsKey>(DatabaseKeys)}) {
        for (const SettingsKey& key : table) {
            if (key.Kind == KeyKind::Number || key.Kind == KeyKind::Port) {
                EXPECT_TRUE(ParseSettingsInteger(key.Default).has_value()) << key.Name;
            }
        }
    }
    Load("[SERVER]\n[NAS_1]\nNAS_IP=10.0.0.5\nSharedSecret=x\n");
    EXPECT_EQ(s.GroupCommit, 32);
    EXPECT_EQ(s.ReplyCacheSeconds, 30);
    EXPECT_EQ(s.ReplyCacheEntries, 1 << 20);
    EXPECT_EQ(s.DatabaseTimeout, 3);
    EXPECT_EQ(s.QueueLimit, 20000);
    EXPECT_EQ(s.QueueLimitBytes, 16 * 1024 * 1024);
    EXPECT_EQ(s.AccessWaitLimit, 30);
    ASSERT_EQ(s.Nas.size(), 1u);
    EXPECT_EQ(s.Nas[0].RequireMessageAuthenticator, MessageAuthenticatorRule::Auto);
    EXPECT_TRUE(s.Nas[0].SendMessageAuthenticator);
    EXPECT_EQ(s.Nas[0].AccessConfIdAttribute, "h323-conf-id");
}

TEST_F(SettingsTest, NumbersFlagsAndPorts) {
    struct Case {
        const char* text;
        std::uint8_t levels;
        std::uint16_t accessPort;
        std::int32_t opId;
    };
    const Case cases[] = {
        {"[LOG]\nErrors=yes\n[SERVER]\nAccessPort=70000\n", 0, 4464, 0},
        {"[LOG]\nErrors=0x1\nTraceMessages=-1\n[SERVER]\nAccessPort=$714\nOpID=12\n", 3, 0x714, 12},
        {"[log]\r\nQueueLog = 1 \r\n[server]\r\nAccessPort=99999999999\r\nOpID=0X10\r\n", 4, 1812, 16},
        {"[LOG]\rErrors=1\r[SERVER]\rAccessPort=-1\rOpID=$FFFFFFFF\r", 1, 65535, -1},
        {"[LOG]\nErrors=1 2\n[SERVER]\nAccessPort=\nOpID=--3\n", 0, 1812, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Load(c.text);
        EXPECT_EQ(s.LogLevels, c.levels);
        EXPECT_EQ(s.AccessPort, c.accessPort);
        EXPECT_EQ(s.OpID, c.opId);
    }
}

TEST_F(SettingsTest, NasSectionsAndTheirDatabaseEntries) {
    Load(R"([SERVER]
LocalIP=127.0.0.1
ClientID=7
[nas_lower]
NAS_IP=1.1.1.1
[NAS_1]
NAS_IP=10.0.0.5
NAS_Identifier=gw1
SharedSecret = s3cret
DBConnectionSec=Main
ReconnectAttemptCount=3
ConfAccess=Called-Station-Id
[NAS_2]
NAS_IP=10.0.0.6
SharedSecret=two
DBConnectionSec=MAIN
ConfAccounting=1
[NAS_3]
NAS_IP=10.0.0.7
SharedSecret=three
[NAS_4]
NAS_IP=10.0.0.8
SharedSecret=
DBConnectionSec=Other
[main]
SERVER=localhost
PATH=/var/db/billing.fdb
bare line
)");
    EXPECT_EQ(s.LocalIP, "127.0.0.1");
    EXPECT_EQ(s.ClientID, 7);
    ASSERT_EQ(s.Nas.size(), 3u);
    const NasEntry& first = s.Nas[0];
    EXPECT_EQ(first.NasIP, "10.0.0.5");
    EXPECT_EQ(first.NasIdentifier, "gw1");
    EXPECT_EQ(first.SharedSecret, "s3cret");
    EXPECT_EQ(first.ReconnectAttemptCount, 3);
    EXPECT_EQ(first.AccessConfIdAttribute, "Called-Station-Id");
    EXPECT_EQ(first.AccountingConfIdAttribute, "h323-conf-id");
    EXPECT_EQ(s.Nas[1].AccessConfIdAttribute, "h323-conf-id");
    EXPECT_EQ(s.Nas[1].AccountingConfIdAttribute, "h323-incoming-conf-id");

    // Main and MAIN share the entry named as the first NAS wrote it; NAS_3 gets the empty name.
    ASSERT_EQ(s.Databases.size(), 2u);
    EXPECT_EQ(s.Databases[0].Name, "Main");
    EXPECT_EQ(s.Nas[0].DBConnectionIndex, 0);
    EXPECT_EQ(s.Nas[1].DBConnectionIndex, 0);
    EXPECT_EQ(s.Nas[2].DBConnectionIndex, 1);
    EXPECT_EQ(s.Databases[1].Name, "");
    EXPECT_TRUE(s.Databases[1].Parameters.empty());
    // Without a secret a NAS is refused, and its database section never opened.
    EXPECT_EQ(s.RefusedNas, std::vector<std::string>{"NAS_4"});
    const ParameterList& params = s.Databases[0].Parameters;
    EXPECT_EQ(LookupValue(params, "path"), "/var/db/billing.fdb");
    ASSERT_EQ(params.size(), 3u);
    EXPECT_TRUE(params[2].Bare);
}

TEST_F(SettingsTest, PartitionsAsSetOrAsMeasurementFoundBest) {
    const struct {
        const char* lines;
        unsigned cores;
        std::int32_t parsed;
        std::int32_t run;
    } cases[] = {
        {"PATH=/db.fdb\nPartitions=3", 2, 3, 3},
        {"PATH=/db.fdb\nPartitions=500", 2, MaxPartitions, MaxPartitions},
        {"PATH=/db.fdb\nPartitions=-1", 2, 1, 1},
        // auto, a missing key and no number alike: the embedded engine two, a server half the
        // cores, two to eight.
        {"PATH=/db.fdb\nPartitions=auto", 15, 0, 2},
        {"PATH=/db.fdb", 15, 0, 2},
        {"PATH=/db.fdb\nPartitions=x", 15, 0, 2},
        {"SERVER=db1\nPATH=/db.fdb", 2, 0, 2},
        {"SERVER=db1\nPATH=/db.fdb", 9, 0, 4},
        {"SERVER=db1\nPATH=/db.fdb", 64, 0, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        Load(std::string("[NAS_1]\nNAS_IP=10.0.0.5\nSharedSecret=s\nDBConnectionSec=DB\n[DB]\n") + c.lines + "\n");
        ASSERT_EQ(s.Databases.size(), 1u);
        EXPECT_EQ(s.Databases[0].Partitions, c.parsed);
        EXPECT_EQ(PartitionsToRun(s.Databases[0], c.cores), c.run);
    }
}

TEST_F(SettingsTest, ConfIdKeysNameTheirAttribute) {
    struct Case {
        const char* line;  // nullptr: the key is missing
        const char* attribute;
    };
    const Case cases[] = {
        {nullptr, "h323-conf-id"},
        {"0", "h323-conf-id"},
        {"1", "h323-incoming-conf-id"},
        {"", ""},  // present but empty is a name of its own
        {"Called-Station-Id", "Called-Station-Id"},
    };
    for (const char* key : {"ConfAccess", "ConfAccounting"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(key) + "=" + (c.line ? c.line : "(missing)"));
            std::string text = "[NAS_1]\nNAS_IP=10.0.0.5\nSharedSecret=x\n";
            if (c.line != nullptr) text += std::string(key) + "=" + c.line + "\n";
            Load(text);
            ASSERT_EQ(s.Nas.size(), 1u);
            const bool access = std::string(key) == "ConfAccess";
            EXPECT_EQ(access ? s.Nas[0].AccessConfIdAttribute : s.Nas[0].AccountingConfIdAttribute, c.attribute);
            // The other key is missing and keeps its default.
            EXPECT_EQ(access ? s.Nas[0].AccountingConfIdAttribute : s.Nas[0].AccessConfIdAttribute,
                      "h323-conf-id");
        }
    }
}

TEST_F(SettingsTest, FindNasByAddressAndIdentifier) {
    Load("[NAS_A]\nNAS_IP=10.0.0.5\nNAS_Identifier=gw1\nSharedSecret=x\n"
         "[NAS_B]\nNAS_IP=10.0.0.9\nSharedSecret=x\n[NAS_C]\nNAS_IP=10.0.0.9\nNAS_Identifier=second\nSharedSecret=x\n"
         "[NAS_D]\nNAS_IP=010.0.0.7\nSharedSecret=x\n[NAS_E]\nNAS_Identifier=Only-Id\nSharedSecret=x\n");
    struct Case {
        const char* ip;
        const char* id;
        int expected;  // index into s.Nas, -1 for none
    };
    const Case cases[] = {
        {"10.0.0.5", "gw1", 0},   {"10.0.0.5", "other", -1}, {"10.0.0.5", "", 0},
        {"10.0.0.9", "", 1},      {"10.0.0.9", "second", 2}, {"", "gw1", 0},
        {"", "", -1},             {"10.0.0.7", "", -1},      {"", "only-id", -1},
        {"", "Only-Id", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ip) + " / " + c.id);
        const NasEntry* found = s.FindNas(c.ip, c.id);
        EXPECT_EQ(found == nullptr ? -1 : static_cast<int>(found - s.Nas.data()), c.expected);
    }
}

TEST_F(SettingsTest, ReplyMessagesByStatusThenDefault) {
    Load("[REPLY-MESSAGES]\n5=No money\nDefault=Refused\nnull=Unknown user\n");
    EXPECT_EQ(s.ReplyMessageFor("5"), "No money");
    EXPECT_EQ(s.ReplyMessageFor("NULL"), "Unknown user");
    EXPECT_EQ(s.ReplyMessageFor("65535"), "Refused");
    Load("[REPLY-MESSAGES]\n5=No money\n");
    EXPECT_EQ(s.ReplyMessageFor("6"), "");
}

TEST_F(SettingsTest, GarbageAndBinaryBytesFallBackToDefaults) {
    std::string junk = "\x01\x02[SERVER\n==\n]\n[SERVER]\nAccessPort=12x\n\xff\xfe=\x80\n";
    // The zero byte ends the text: the second SERVER section is never seen.
    junk += std::string("LocalIP=1.2.3.4\n[]\n=v\n\0[SERVER]\nAccessPort=5\n", 45);
    Load(junk);
    EXPECT_EQ(s.AccessPort, 1812);
    EXPECT_EQ(s.LocalIP, "1.2.3.4");
    for (int seed = 0; seed < 50; ++seed) {
        std::string random;
        for (int i = 0; i < 400; ++i) random += static_cast<char>((seed * 7919 + i * 104729) % 256);
        Load(random);
    }
}

// What an editor does not show: Notepad's byte-order mark is skipped, so the first section is
// read; a zero byte ends the text, a NAS section behind it included (the check says so).
TEST_F(SettingsTest, AByteOrderMarkIsSkippedAndAZeroByteEndsTheText) {
    const std::string bom(Utf8ByteOrderMark);
    const std::string nas = "[NAS_1]\nNAS_IP=10.0.0.5\nSharedSecret=x\n";
    struct Case {
        const char* name;
        std::string text;
        std::uint8_t levels;
        std::size_t nas;
    };
    const Case cases[] = {
        {"a mark before [LOG]", bom + "[LOG]\r\nErrors=1\r\n" + nas, 1, 1},
        {"a mark before a NAS section", bom + nas + "[LOG]\nErrors=1\n", 1, 1},
        {"a mark further on is no mark", "[LOG]\nErrors=1\n" + bom + "[NAS_1]\nNAS_IP=10.0.0.5\nSharedSecret=x\n", 1, 0},
        {"a zero byte before a NAS section", "[LOG]\nErrors=1\n" + nas + std::string(1, '\0') + "[NAS_2]\nNAS_IP=10.0.0.6\nSharedSecret=y\n",
         1, 1},
        {"a zero byte in a key", "[LOG]\nErr" + std::string(1, '\0') + "ors=1\n" + nas, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.text);
        EXPECT_EQ(s.LogLevels, c.levels);
        EXPECT_EQ(s.Nas.size(), c.nas);
    }
}

TEST_F(SettingsTest, SettingsFileIsBesideTheExecutableOrWherePathSays) {
    const std::string exeDir = platform::DirectoryOf(platform::ExecutablePath());
    struct Case {
        const char* argument;
        std::string expected;
    };
    const Case cases[] = {
        {"", exeDir + "Radius.ini"},
        {"-PATH:/etc/radius", "/etc/radius/Radius.ini"},
        {"-path:/etc/radius/", "/etc/radius/Radius.ini"},
        {"-PATH", exeDir + "Radius.ini"},
        {"-PATHX:/opt/conf", "/opt/conf/Radius.ini"},
        {"-PATH: /opt/a:b ", "/opt/a:b/Radius.ini"},
        {"-PATH:", "/Radius.ini"},
        {"install", exeDir + "Radius.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(LocateSettingsFile(c.argument), c.expected);
    }
}

}  // namespace
}  // namespace rad
