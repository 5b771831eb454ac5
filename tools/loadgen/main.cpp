// radius-loadgen: simulated voice gateways against a RADIUS server on this machine's loopback.
//   radius-loadgen [--mode auth|acct|flow|burst] [--inflight N] [--count N] [--duration S]
//                  [--host 127.0.0.1] [--access-port P] [--accounting-port P] [--secret S]
//                  [--user U --password P | --user-prefix X --users N --password P]
//                  [--timeout-ms T] [--session-prefix X] [--spin-us U] [--json FILE]
// --spin-us: after each answer, look for the next one for U microseconds without sleeping (the
// benchmark's setting, so the generator's own wake-up does not count against what it measures).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "generator.h"

namespace {

[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr, "radius-loadgen: %s\n", why);
    std::exit(2);
}

loadgen::Mode ModeOf(const std::string& text) {
    if (text == "auth") return loadgen::Mode::Auth;
    if (text == "acct") return loadgen::Mode::Acct;
    if (text == "flow") return loadgen::Mode::Flow;
    if (text == "burst") return loadgen::Mode::Burst;
    Usage("--mode is auth, acct, flow or burst");
}

const char* ModeName(loadgen::Mode mode) {
    switch (mode) {
        case loadgen::Mode::Auth:
            return "auth";
        case loadgen::Mode::Acct:
            return "acct";
        case loadgen::Mode::Burst:
            return "burst";
        default:
            return "flow";
    }
}

}  // namespace

int main(int argc, char** argv) {
    loadgen::Options o;
    std::string json;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) Usage(("no value for " + name).c_str());
        const std::string value = argv[++i];
        if (name == "--mode") o.RunMode = ModeOf(value);
        else if (name == "--inflight") o.InFlight = std::max(1, std::atoi(value.c_str()));
        else if (name == "--count") o.Count = std::strtoull(value.c_str(), nullptr, 10);
        else if (name == "--duration") o.DurationSeconds = std::atof(value.c_str());
        else if (name == "--host") o.Host = value;
        else if (name == "--access-port") o.AccessPort = static_cast<std::uint16_t>(std::atoi(value.c_str()));
        else if (name == "--accounting-port") o.AccountingPort = static_cast<std::uint16_t>(std::atoi(value.c_str()));
        else if (name == "--secret") o.Secret = value;
        else if (name == "--user") o.User = value;
        else if (name == "--password") o.Password = value;
        else if (name == "--user-prefix") o.UserPrefix = value;
        else if (name == "--users") o.Users = std::max(1, std::atoi(value.c_str()));
        else if (name == "--timeout-ms") o.TimeoutMs = std::max(1, std::atoi(value.c_str()));
        else if (name == "--session-prefix") o.SessionPrefix = value;
        else if (name == "--spin-us") o.SpinMicroseconds = std::clamp(std::atoi(value.c_str()), 0, 1000000);
        else if (name == "--json") json = value;
        else Usage(("unknown option " + name).c_str());
    }
    if (!loadgen::IsLoopback(o.Host)) Usage("--host must be an address on this machine's loopback (127.x.x.x)");
    if (o.RunMode == loadgen::Mode::Burst && o.Count != 0) o.InFlight = static_cast<int>(o.Count);

    const loadgen::Result r = loadgen::Run(o);
    std::printf("mode %s, %d in flight, %.2f s\n%s\n", ModeName(o.RunMode), o.InFlight, r.Seconds,
                loadgen::Stats::Header().c_str());
    for (const auto& kind : r.Kinds) {
        if (kind.SentCount() > 0) std::printf("%s\n", kind.Line(r.Seconds).c_str());
    }
    if (!json.empty()) {
        std::ofstream out(json);
        out << "{\"mode\": \"" << ModeName(o.RunMode) << "\", \"inflight\": " << o.InFlight
            << ", \"seconds\": " << r.Seconds << ", \"kinds\": [";
        bool first = true;
        for (const auto& kind : r.Kinds) {
            if (kind.SentCount() == 0) continue;
            out << (first ? "" : ", ") << kind.Json(r.Seconds);
            first = false;
        }
        out << "]}\n";
    }
    return 0;
}
