// Feeds arbitrary bytes through everything the codec does with a datagram: the parse, the
// collection in both modes with the trace on, every getter, the H.323 time parser and the
// password reveal. Built with libFuzzer under clang, or as a corpus runner with any compiler.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "logging/process_log.h"
#include "radius/attributes.h"
#include "radius/hexdump.h"
#include "radius/message_authenticator.h"
#include "radius/h323_time.h"
#include "radius/packet.h"

namespace {

// Takes every record and writes none, so the trace is formatted but the disk stays clean.
class DiscardingLog : public rad::ProcessLogSink {
public:
    DiscardingLog() : ProcessLogSink("", "", "fuzz", "fuzz", "") {}
    bool WriteStamped(std::string_view) override { return true; }
    bool WriteStampedNamed(std::string_view, std::string_view) override { return true; }
    bool WritePlain(std::string_view) override { return true; }
    bool WritePlainNamed(std::string_view, std::string_view) override { return true; }
};

void ParseTime(const std::string& text) {
    try {
        rad::ParseH323Time(text);
    } catch (const rad::H323TimeError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static DiscardingLog* log = [] {
        auto* l = new DiscardingLog;
        rad::ProcessLog.store(l);
        rad::LogLevels = 0x07;
        return l;
    }();
    (void)log;

    const std::span<const std::uint8_t> input(data, size);
    ParseTime(std::string(reinterpret_cast<const char*>(data), size));
    // What the intake and the handlers look at before any parse: the trace's dump and the
    // Message-Authenticator, on whatever arrives.
    (void)rad::HexDumpHidingPasswords(input);
    static rad::Md5Context macMd5;
    if (rad::CarriesMessageAuthenticator(input)) (void)rad::VerifyMessageAuthenticator(macMd5, input, "secret");
    std::vector<std::uint8_t> copy(input.begin(), input.end());
    (void)rad::SignMessageAuthenticator(macMd5, copy, "secret");

    rad::RadiusPacket request;
    if (!rad::ParseRequest(input, request)) return 0;
    static rad::Md5Context md5;
    for (auto mode : {rad::CollectMode::AccessMode, rad::CollectMode::AccountingMode}) {
        rad::AttributeStore store;
        store.CollectAttributes(request, mode);
        for (int code = 0; code < 256; ++code) {
            const auto c = static_cast<std::uint8_t>(code);
            (void)store.GetAttrString(c);
            (void)store.GetAttrAddress(c);
            (void)store.GetAttrInteger(c);
        }
        (void)store.GetUserPassword(md5, "secret", request.Authenticator);
        for (const char* name : {"h323-remote-address", "h323-conf-id", "h323-incoming-conf-id",
                                 "h323-setup-time", "h323-call-origin", "h323-call-type",
                                 "h323-connect-time", "h323-disconnect-time",
                                 "h323-disconnect-cause", ""}) {
            ParseTime(store.GetCiscoValue(name));
        }
        store.ClearAttributes();
    }
    return 0;
}
