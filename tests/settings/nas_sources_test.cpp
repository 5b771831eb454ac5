// Who may speak for which NAS section: the datagram's source chooses the sections, the request's
// NAS-IP-Address and NAS-Identifier choose among them.
#include "settings/nas_sources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "common/ipv4.h"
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
    "[NAS_ZEROS]\nNAS_IP=010.0.0.7\nSharedSecret=g\n";

constexpr std::uint32_t Address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return std::uint32_t{a} << 24 | std::uint32_t{b} << 16 | std::uint32_t{c} << 8 | d;
}

class NasSourcesTest : public testing::Test {
  protected:
    void SetUp() override {
        test::WriteFile(dir_.File("Radius.ini"), Sections);
        settings_ = LoadSettings(dir_.File("Radius.ini"));
        ASSERT_EQ(settings_.Nas.size(), 8u);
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
        std::uint32_t source;
        const char* ip;
        const char* identifier;
        bool known;
        const char* nas;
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
    };
    const NasSources sources(settings_.Nas);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sources.Knows(c.source), c.known);
        EXPECT_EQ(Name(sources.Find(c.source, c.ip, c.identifier)), c.nas);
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
    const std::uint8_t lengths[] = {27, 29, 30, 31, 32, 32, 32};
    const auto entry = [&] {
        const auto length = lengths[random() % std::size(lengths)];
        const std::uint32_t address = Address(10, 0, 0, static_cast<std::uint8_t>(random() % 40));
        return SourcePrefix{address & SourcePrefix::Mask(length), length};
    };
    const auto meet = [](const SourcePrefix& a, const SourcePrefix& b) {
        return a.Length <= b.Length ? a.Contains(b.Address) : b.Contains(a.Address);
    };
    const auto holds = [](const NasEntry& nas, const SourcePrefix& where) {
        return std::any_of(nas.Sources.begin(), nas.Sources.end(), [&](const SourcePrefix& p) {
            return p.Length <= where.Length && p.Contains(where.Address);
        });
    };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::vector<NasEntry> nas(2 + random() % 10);
        for (std::size_t i = 0; i < nas.size(); ++i) {
            nas[i].Section = "NAS_" + std::to_string(i);
            nas[i].NasIP = "10.0.0." + std::to_string(i);
            nas[i].SharedSecret = std::string(1, static_cast<char>('a' + random() % 3));
            for (std::size_t n = 1 + random() % 2; n > 0; --n) nas[i].Sources.push_back(entry());
        }
        const NasSources sources(nas);
        for (std::uint8_t last = 0; last < 48; ++last) {
            const std::uint32_t source = Address(10, 0, 0, last);
            std::int32_t first = -1;
            for (std::size_t i = 0; i < nas.size() && first < 0; ++i) {
                if (holds(nas[i], SourcePrefix{source, 32})) first = static_cast<std::int32_t>(i);
            }
            EXPECT_EQ(sources.First(source), first) << DottedAddress(source);
            for (std::size_t i = 0; i < nas.size(); ++i) {
                const bool reaches = holds(nas[i], SourcePrefix{source, 32});
                std::int32_t chosen = -1;
                for (std::size_t j = 0; j < nas.size() && chosen < 0; ++j) {
                    if (holds(nas[j], SourcePrefix{source, 32}) && nas[j].NasIP == nas[i].NasIP) {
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
                    nas[s].Sources.begin(), nas[s].Sources.end(), [&](const SourcePrefix& a) {
                        return std::any_of(nas[e].Sources.begin(), nas[e].Sources.end(),
                                           [&](const SourcePrefix& b) { return meet(a, b); });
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

TEST(SourcePrefixTest, AddressesAndPrefixesAsWritten) {
    struct Case {
        const char* text;
        std::optional<SourcePrefix> prefix;
    };
    const Case cases[] = {
        {"192.0.2.7", SourcePrefix{Address(192, 0, 2, 7), 32}},
        {"192.0.2.7/24", SourcePrefix{Address(192, 0, 2, 0), 24}},
        {"0.0.0.0/0", SourcePrefix{0, 0}},
        {"192.0.2.7/33", std::nullopt},
        {"192.0.2.7/", std::nullopt},
        {"192.0.2/24", std::nullopt},
        {"gateway", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseSourcePrefix(c.text), c.prefix);
    }
    std::vector<std::string_view> rejected;
    EXPECT_EQ(ParseSourceList(" 10.0.0.1 ,, 10.2.0.0/16,x ", &rejected).size(), 2u);
    EXPECT_EQ(rejected, std::vector<std::string_view>{"x"});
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
