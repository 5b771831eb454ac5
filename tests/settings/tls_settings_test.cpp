// The TLS keys as the server reads them and as the check judges them, with certificate files
// made for the test.
#include <gtest/gtest.h>

#include <filesystem>

#include "settings/nas_sources.h"
#include "settings/settings.h"
#include "settings/settings_check.h"
#include "settings/tls_settings_check.h"
#include "support/temp_dir.h"
#include "support/tls_client.h"

namespace rad {
namespace {

TEST(TlsSettings, ATlsNasIsReadWithItsNameAndTheDefaultSecret) {
    const Settings settings = ParseSettings(
        "[SERVER]\nTlsPort=2083\nTlsCAFile=/etc/ca.pem\n"
        "[NAS_TLS]\nNAS_IP=10.0.0.1\nTransport=TLS\nCertificateName=nas1.example.net\n"
        "[NAS_UDP]\nNAS_IP=10.0.0.2\nSharedSecret=Xq3v9Lr2Tz8Wm4Kp7Yd1Hs\n");
    EXPECT_EQ(settings.TlsPort, 2083);
    EXPECT_EQ(settings.TlsCAFile, "/etc/ca.pem");
    ASSERT_EQ(settings.Nas.size(), 2u);
    EXPECT_EQ(settings.Nas[0].Transport, NasTransport::Tls);
    EXPECT_EQ(settings.Nas[0].SharedSecret, "radsec");
    EXPECT_EQ(settings.Nas[0].CertificateName, "nas1.example.net");
    EXPECT_EQ(settings.Nas[1].Transport, NasTransport::Udp);
    // Over UDP the TLS NAS's address is a stranger's.
    const NasSources udp(settings.Nas, NasTransport::Udp);
    EXPECT_FALSE(udp.Knows(platform::IpAddress::V4(0x0A000001)));
    EXPECT_TRUE(udp.Knows(platform::IpAddress::V4(0x0A000002)));
    const NasSources tls(settings.Nas, NasTransport::Tls);
    EXPECT_EQ(tls.First(platform::IpAddress::V4(0x0A000001)), 0);
    EXPECT_FALSE(tls.Knows(platform::IpAddress::V4(0x0A000002)));
}

TEST(TlsSettings, TheCheckNamesWhatKeepsTlsFromServing) {
    test::TempDir dir;
    test::MakeTestCertificates(dir.Dir());
    const std::string open = dir.File("open.key");
    std::filesystem::copy_file(dir.File("server.key"), open);
    std::filesystem::permissions(open, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
    const auto text = [&](const std::string& server, const std::string& nas) {
        return "[SERVER]\nTlsPort=2083\n" + server + "[NAS_TLS]\nNAS_IP=10.0.0.1\n" + nas;
    };
    const std::string files = "TlsCertificate=" + dir.File("server.pem") + "\nTlsPrivateKey=" + dir.File("server.key") +
                              "\nTlsCAFile=" + dir.File("ca.pem") + "\n";
    const auto with = [&](const std::string& key, const std::string& value) {
        std::string edited = files;
        const auto at = edited.find(key + "=");
        const auto end = edited.find('\n', at);
        return edited.replace(at, end - at, key + "=" + value);
    };
    struct Case {
        const char* name;
        std::string text;
        std::string line;  // empty: no TLS finding at all
    };
    const Case cases[] = {
        {"sound", text(files, "Transport=tls\n"), ""},
        {"a key of another certificate", text(with("TlsPrivateKey", dir.File("nas-good.key")), "Transport=tls\n"),
         "error: [SERVER] TlsCertificate: the TLS files cannot be used: the private key " + dir.File("nas-good.key") +
             " does not match the certificate " + dir.File("server.pem")},
        {"a key others may read", text(with("TlsPrivateKey", open), "Transport=tls\n"),
         "error: [SERVER] TlsPrivateKey: " + open + " may be read by other users: whoever reads it can pose as this server"},
        {"no CA file", text(with("TlsCAFile", dir.File("none.pem")), "Transport=tls\n"),
         "error: [SERVER] TlsCAFile: " + dir.File("none.pem") + " cannot be read"},
        {"an expired certificate", text(with("TlsCertificate", dir.File("nas-expired.pem")) , "Transport=tls\n"),
         "error: [SERVER] TlsCertificate: " + dir.File("nas-expired.pem") + " is expired"},
        {"a transport that is none", text(files, "Transport=tcp\n"),
         "error: [NAS_TLS] Transport: \"tcp\" is neither udp nor tls: udp is taken"},
        {"a TLS NAS with no TLS port", "[NAS_TLS]\nNAS_IP=10.0.0.1\nTransport=tls\n",
         "error: [NAS_TLS] Transport: tls, but [SERVER] TlsPort is 0: this NAS cannot reach the server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines;
        CheckTlsSettings(c.text, lines);
        if (c.line.empty()) {
            EXPECT_EQ(lines, std::vector<std::string>{});
        } else {
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << testing::PrintToString(lines);
        }
    }
}

}  // namespace
}  // namespace rad
