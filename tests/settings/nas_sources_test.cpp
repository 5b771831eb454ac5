// Who may speak for which NAS section: the datagram's source chooses the sections, the request's
// NAS-IP-Address, NAS-IPv6-Address and NAS-Identifier choose among them.
#include "settings/nas_sources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/ip_address.h"
#include "settings/settings.h"
#include "support/temp_dir.h"

namespace rad {
namespace {

constexpr const char* Sections =
    "[NAS_PLAIN]\nNAS_IP=10.0.0.1\nSharedSecret=a\n"
    "[NAS_NAT]\nNAS_IP=10.9.9.9\nSource=203.0.113.5\nSharedSecret=b\n"
    "[NAS_NET]\nNAS_IP=10.1.0.1\nSource=10.1.0.0/16, bogus\nSharedSecret=c\n"
    "[NAS_LONELY]\nNAS_Identifier=gw-lonely\nSharedSecret=d\n"
    "[NAS_WIDE]\nNAS_IP=192.0.2.99\nNAS_Identifier=gw-wide\nSource=192.0.2.0/24\nSharedSecret=w\n"
    "[NAS_A]\nNAS_IP=192.0.2.10\nNAS_Identifier=gw-a\nSource=198.51.100.1\nSharedSecret=e\n"
    "[NAS_B]\nNAS_IP=192.0.2.10\nNAS_Identifier=gw-b\nSource=198.51.100.1\nSharedSecret=f\n"
    "[NAS_ZEROS]\nNAS_IP=010.0.0.7\nSharedSecret=g\n"
    "[NAS_V6]\nNAS_IP=2001:DB8::10\nSource=2001:db8:1::/48\nSharedSecret=h\n"
    "[NAS_V6_BY_ID]\nNAS_Identifier=gw-v6\nSource=2001:db8:0:2::7, "
    "::ffff:203.0.113.77\nSharedSecret=i\n";

constexpr platform::IpAddress Address(std::uint8_t a, std::uint8_t b, std::uint8_t c,
                                      std::uint8_t d) {
    return platform::IpAddress::V4(std::uint32_t{a} << 24 | std::uint32_t{b} << 16 |
                                   std::uint32_t{c} << 8 | d);
}

platform::IpAddress Address(const char* text) {
    return *platform::ParseIpAddress(text);
}

class NasSourcesTest : public testing::Test {
  protected:
    void SetUp() override {
        test::WriteFile(dir_.File("Radius.ini"), Sections);
        settings_ = LoadSettings(dir_.File("Radius.ini"));
        ASSERT_EQ(settings_.Nas.size(), 10u);
    }
    std::string Name(std::int32_t index) const {
        return index < 0 ? std::string("none")
                         : settings_.Nas[static_cast<std::size_t>(index)].Section;
    }

    test::TempDir dir_;
    Settings settings_;
};

TEST_F(NasSourcesTest, TheSourceChoosesTheSectionsAndTheAttributesChooseAmongThem) {
    struct Case {
        const char* name;
        platform::IpAddress source;
        const char* ip;
        const char* identifier;
        bool known;
        const char* nas;
        const char* ipv6 = "";  // the NAS-IPv6-Address, as the door renders it
    };
    const Case cases[] = {
        {"NAS_IP only, from it", Address(10, 0, 0, 1), "10.0.0.1", "", true, "NAS_PLAIN"},
        {"NAS_IP only, naming nothing", Address(10, 0, 0, 1), "", "", true, "none"},
        {"NAS_IP only, from a foreign address", Address(10, 0, 0, 2), "10.0.0.1", "", false,
         "none"},
        {"behind NAT, from its Source", Address(203, 0, 113, 5), "10.9.9.9", "", true, "NAS_NAT"},
        {"behind NAT, from its NAS_IP", Address(10, 9, 9, 9), "10.9.9.9", "", true, "NAS_NAT"},
        {"a NAT source naming another NAS", Address(203, 0, 113, 5), "10.0.0.1", "", true, "none"},
        {"Source prefix, inside", Address(10, 1, 200, 3), "10.1.0.1", "", true, "NAS_NET"},
        {"Source prefix, outside", Address(10, 2, 0, 1), "10.1.0.1", "", false, "none"},
        {"identifier only, from anywhere", Address(10, 0, 0, 1), "", "gw-lonely", true, "none"},
        {"two behind one source, by identifier", Address(198, 51, 100, 1), "192.0.2.10", "gw-b",
         true, "NAS_B"},
        {"two behind one source, the other", Address(198, 51, 100, 1), "192.0.2.10", "gw-a", true,
         "NAS_A"},
        {"two behind one source, identifier alone", Address(198, 51, 100, 1), "", "gw-b", true,
         "NAS_B"},
        {"two behind one source, address alone: the first", Address(198, 51, 100, 1), "192.0.2.10",
         "", true, "NAS_A"},
        {"a NAS_IP with leading zeros reaches nothing", Address(10, 0, 0, 7), "10.0.0.7", "", false,
         "none"},
        {"an address also held by an earlier section's prefix", Address(192, 0, 2, 10),
         "192.0.2.99", "", true, "NAS_WIDE"},
        {"the address's own section behind the prefix's", Address(192, 0, 2, 10), "192.0.2.10",
         "gw-b", true, "NAS_B"},
        {"the prefix alone", Address(192, 0, 2, 11), "192.0.2.10", "", true, "none"},
        {"IPv4 as a dual-stack socket hears it", Address("::ffff:10.0.0.1"), "10.0.0.1", "", true,
         "NAS_PLAIN"},
        {"IPv6 NAS_IP, from it, by NAS-IPv6-Address", Address("2001:db8::10"), "", "", true,
         "NAS_V6", "2001:db8::10"},
        {"IPv6 NAS_IP, from its Source prefix", Address("2001:db8:1:ffff::1"), "", "", true,
         "NAS_V6", "2001:db8::10"},
        {"IPv6 NAS_IP, with a NAS-IP-Address too", Address("2001:db8:1::5"), "10.0.0.1", "", true,
         "NAS_V6", "2001:db8::10"},
        {"IPv6 NAS_IP, naming another address", Address("2001:db8:1::5"), "", "", true, "none",
         "2001:db8::11"},
        {"IPv6, outside every prefix", Address("2001:db8:2::1"), "", "", false, "none",
         "2001:db8::10"},
        {"IPv6, the prefix's neighbour", Address("2001:db8::10:0"), "", "", false, "none",
         "2001:db8::10"},
        {"IPv6 Source, by identifier", Address("2001:db8:0:2::7"), "", "gw-v6", true,
         "NAS_V6_BY_ID"},
        {"a mapped Source is its IPv4 address", Address(203, 0, 113, 77), "", "gw-v6", true,
         "NAS_V6_BY_ID"},
        {"an IPv4 source is not its IPv6 look-alike", Address("::cb00:714d"), "", "gw-v6", false,
         "none"},
    };
    const NasSources sources(settings_.Nas);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sources.Knows(c.source), c.known);
        EXPECT_EQ(Name(sources.Find(c.source, c.ip, c.identifier, c.ipv6)), c.nas);
    }
    // A probe that names no NAS speaks for its source's first section.
    EXPECT_EQ(Name(sources.First(Address(198, 51, 100, 1))), "NAS_A");
    EXPECT_EQ(Name(sources.First(Address(10, 2, 0, 1))), "none");
    EXPECT_EQ(Name(sources.First(Address(192, 0, 2, 10))), "NAS_WIDE");
}

// Small random tables of nested and overlapping entries, held against the plain reading of the
// rules: the first section in file order that holds the address (and, for the settings check, the
// first earlier one of another secret that shares an address with a section).
TEST(NasSourcesOracleTest, IndexAndSharedSourcesAgreeWithAWalkOverEverySection) {
    std::mt19937 random(20240611);
    // In the 128 bits of the IPv6 form: /27 to /32 of IPv4, /123 to /128 of IPv6.
    const std::uint8_t lengths[] = {123, 125, 126, 127, 128, 128, 128};
    bool v6 = false;  // every other round
    const auto at = [&v6](std::uint8_t last) {
        return v6 ? Address(("2001:db8::" + std::to_string(last)).c_str())
                  : Address(10, 0, 0, last);
    };
    const auto entry = [&] {
        return IpPrefix::Of(at(static_cast<std::uint8_t>(random() % 40)),
                            lengths[random() % std::size(lengths)]);
    };
    const auto meet = [](const IpPrefix& a, const IpPrefix& b) {
        return a.Length <= b.Length ? a.Contains(b.Address) : b.Contains(a.Address);
    };
    const auto holds = [](const NasEntry& nas, const IpPrefix& where) {
        return std::any_of(nas.Sources.begin(), nas.Sources.end(), [&](const IpPrefix& p) {
            return p.Length <= where.Length && p.Contains(where.Address);
        });
    };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        v6 = round % 2 == 1;
        std::vector<NasEntry> nas(2 + random() % 10);
        for (std::size_t i = 0; i < nas.size(); ++i) {
            nas[i].Section = "NAS_" + std::to_string(i);
            nas[i].NasIP = "10.0.0." + std::to_string(i);
            nas[i].SharedSecret = std::string(1, static_cast<char>('a' + random() % 3));
            for (std::size_t n = 1 + random() % 2; n > 0; --n) nas[i].Sources.push_back(entry());
        }
        const NasSources sources(nas);
        for (std::uint8_t last = 0; last < 48; ++last) {
            const platform::IpAddress source = at(last);
            std::int32_t first = -1;
            for (std::size_t i = 0; i < nas.size() && first < 0; ++i) {
                if (holds(nas[i], IpPrefix::Of(source, 128))) first = static_cast<std::int32_t>(i);
            }
            EXPECT_EQ(sources.First(source), first) << platform::AddressText(source);
            for (std::size_t i = 0; i < nas.size(); ++i) {
                const bool reaches = holds(nas[i], IpPrefix::Of(source, 128));
                std::int32_t chosen = -1;
                for (std::size_t j = 0; j < nas.size() && chosen < 0; ++j) {
                    if (holds(nas[j], IpPrefix::Of(source, 128)) && nas[j].NasIP == nas[i].NasIP) {
                        chosen = static_cast<std::int32_t>(j);
                    }
                }
                EXPECT_EQ(sources.Find(source, nas[i].NasIP, ""), reaches ? chosen : -1);
            }
        }
        std::vector<std::pair<std::int32_t, std::int32_t>> expected;
        for (std::size_t s = 0; s < nas.size(); ++s) {
            for (std::size_t e = 0; e < s; ++e) {
                const bool share = std::any_of(
                    nas[s].Sources.begin(), nas[s].Sources.end(), [&](const IpPrefix& a) {
                        return std::any_of(nas[e].Sources.begin(), nas[e].Sources.end(),
                                           [&](const IpPrefix& b) { return meet(a, b); });
                    });
                if (share && nas[s].SharedSecret != nas[e].SharedSecret) {
                    expected.emplace_back(static_cast<std::int32_t>(s),
                                          static_cast<std::int32_t>(e));
                    break;
                }
            }
        }
        std::vector<std::pair<std::int32_t, std::int32_t>> found;
        for (const SharedSource& shared : SourcesSharedAcrossSecrets(nas)) {
            found.emplace_back(shared.Nas, shared.Earlier);
            // Where they meet belongs to both.
            EXPECT_TRUE(holds(nas[static_cast<std::size_t>(shared.Nas)], shared.Where))
                << PrefixText(shared.Where);
            EXPECT_TRUE(holds(nas[static_cast<std::size_t>(shared.Earlier)], shared.Where))
                << PrefixText(shared.Where);
        }
        EXPECT_EQ(found, expected);
    }
}

TEST(SourceListTest, EntriesOfEitherFamilyAndWhatIsNone) {
    std::vector<std::string_view> rejected;
    const auto prefixes =
        ParsePrefixList(" 10.0.0.1 ,, 10.2.0.0/16,x , 2001:db8::/32,fe80::1%eth0 ", &rejected);
    ASSERT_EQ(prefixes.size(), 3u);
    EXPECT_EQ(PrefixText(prefixes[2]), "2001:db8::/32");
    EXPECT_EQ(rejected, (std::vector<std::string_view>{"x", "fe80::1%eth0"}));
}

TEST(NasIpTest, AnIpv6NasIpIsASourceAndMatchesHoweverItIsWritten) {
    struct Case {
        const char* nasIp;
        const char* source;  // none: reaches nothing
        const char* ipv6;    // as NasEntry keeps it for NAS-IPv6-Address
    };
    const Case cases[] = {
        {"192.0.2.7", "192.0.2.7", ""},
        {"010.0.0.7", nullptr, ""},
        {"2001:DB8:0::0:1", "2001:db8::1", "2001:db8::1"},
        {"::ffff:192.0.2.7", "192.0.2.7", "192.0.2.7"},
        {"2001:db8::/32", nullptr, ""},
        {"gateway", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nasIp);
        const auto source = NasIpSource(c.nasIp);
        EXPECT_EQ(source ? PrefixText(*source) : std::string("none"), c.source ? c.source : "none");
        EXPECT_EQ(NasIpv6Text(c.nasIp), c.ipv6);
    }
}

TEST(MessageAuthenticatorRuleTest, AutoUnlessANumberSaysOtherwise) {
    EXPECT_EQ(ParseMessageAuthenticatorRule(""), MessageAuthenticatorRule::Auto);
    EXPECT_EQ(ParseMessageAuthenticatorRule("auto"), MessageAuthenticatorRule::Auto);
    EXPECT_EQ(ParseMessageAuthenticatorRule("yes"), MessageAuthenticatorRule::Auto);
    EXPECT_EQ(ParseMessageAuthenticatorRule("0"), MessageAuthenticatorRule::Never);
    EXPECT_EQ(ParseMessageAuthenticatorRule("1"), MessageAuthenticatorRule::Always);
    EXPECT_EQ(ParseMessageAuthenticatorRule("0x1"), MessageAuthenticatorRule::Always);
}

}  // namespace
}  // namespace rad
