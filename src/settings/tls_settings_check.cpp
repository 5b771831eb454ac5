#include "settings/tls_settings_check.h"

#include "common/ascii.h"
#include "platform/files.h"
#include "platform/tls.h"
#include "settings/settings_check.h"

namespace rad {
namespace {

void Say(std::vector<std::string>& lines, std::string_view prefix, std::string_view section, std::string_view key,
         const std::string& what) {
    lines.push_back(std::string(prefix) + "[" + std::string(section) + "] " + std::string(key) + ": " + what);
}

}  // namespace

void CheckTlsSettings(std::string_view text, std::vector<std::string>& lines) {
    const Settings settings = ParseSettings(text);
    bool tlsNas = false;
    for (const SettingsSection& section : ParseSettingsText(text)) {
        if (!section.Name.starts_with("NAS_")) continue;
        const std::string transport(TrimText(LookupValue(section.Lines, "Transport").value_or("udp")));
        if (!SameText(transport, "udp") && !SameText(transport, "tls")) {
            Say(lines, ErrorPrefix, section.Name, "Transport", "\"" + transport + "\" is neither udp nor tls: udp is taken");
        }
        const bool tls = SameText(transport, "tls");
        tlsNas = tlsNas || tls;
        if (!tls && !LookupValue(section.Lines, "CertificateName").value_or("").empty()) {
            Say(lines, WarningPrefix, section.Name, "CertificateName", "only a NAS of Transport=tls shows a certificate");
        }
        if (tls && settings.TlsPort == 0) {
            Say(lines, ErrorPrefix, section.Name, "Transport", "tls, but [SERVER] TlsPort is 0: this NAS cannot reach the server");
        }
    }
    if (settings.TlsPort == 0) return;
    if (!platform::TlsAvailable()) {
        Say(lines, ErrorPrefix, "SERVER", "TlsPort",
            "this build of the server has no TLS and would not start: set TlsPort=0, or run the Linux build");
        return;
    }
    if (!tlsNas) Say(lines, WarningPrefix, "SERVER", "TlsPort", "no NAS section has Transport=tls: nobody is served on it");
    const struct {
        const char* key;
        const std::string& file;
        bool needed;
    } files[] = {{"TlsCertificate", settings.TlsCertificate, true},
                 {"TlsPrivateKey", settings.TlsPrivateKey, true},
                 {"TlsCAFile", settings.TlsCAFile, true},
                 {"TlsCRLFile", settings.TlsCRLFile, false}};
    bool readable = true;
    for (const auto& f : files) {
        if (f.file.empty()) {
            if (f.needed) Say(lines, ErrorPrefix, "SERVER", f.key, "missing: TLS needs it");
            readable = readable && !f.needed;
        } else if (!platform::ReadWholeFile(f.file)) {
            Say(lines, ErrorPrefix, "SERVER", f.key, f.file + " cannot be read");
            readable = false;
        }
    }
    if (!settings.TlsPrivateKey.empty() && platform::ReadableByOthers(settings.TlsPrivateKey)) {
        Say(lines, ErrorPrefix, "SERVER", "TlsPrivateKey",
            settings.TlsPrivateKey + " may be read by other users: whoever reads it can pose as this server");
    }
    if (!settings.TlsCertificate.empty()) {
        if (const std::string dates = platform::TlsCertificateDates(settings.TlsCertificate); !dates.empty())
            Say(lines, ErrorPrefix, "SERVER", "TlsCertificate", settings.TlsCertificate + " is " + dates);
    }
    if (!readable) return;
    std::string error;
    if (!platform::TlsServer::Create({settings.TlsCertificate, settings.TlsPrivateKey, settings.TlsCAFile,
                                      settings.TlsCRLFile},
                                     error)) {
        Say(lines, ErrorPrefix, "SERVER", "TlsCertificate", "the TLS files cannot be used: " + error);
    }
}

}  // namespace rad
