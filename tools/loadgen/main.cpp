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
#include <ctime>
#include <fstream>
#include <string>

#include "generator.h"

namespace {

constexpr const char* Help =
    R"(radius-loadgen: simulated voice gateways against a RADIUS server on this machine's loopback.

  --mode auth|acct|flow|burst   what to send (flow: Access-Request, then Start and Stop)   [flow]
  --inflight N                  requests kept in flight (burst: all --count at once)        [1]
  --count N                     requests to send at most (0: until --duration)              [0]
  --duration S                  seconds to run                                              [5]
  --host A                      the server's address, 127.x.x.x or ::1 only                 [127.0.0.1]
  --access-port P, --accounting-port P                                                      [1812, 1813]
  --secret S                    the NAS's shared secret                                     [demo-secret]
  --user U --password P         one subscriber, or --user-prefix X --users N for X1..XN
  --timeout-ms T                an unanswered request counts as timed out after T ms       [3000]
  --session-prefix X            keeps the Acct-Session-Ids of different runs apart          [lg]
  --spin-us U                   after an answer, look for the next U us without sleeping    [0]
  --json FILE                   the figures, the parameters and the time of the run as JSON
  --help                        this text

Only answers whose Response Authenticator verifies count. The exit status is 1 when any answer
did not verify or more than 1 % of the requests timed out, 2 for a usage error, else 0.
)";

[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr, "radius-loadgen: %s (--help for the options)\n", why);
    std::exit(2);
}

// The JSON text of a string (the options hold plain ASCII but a quote or backslash).
std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
    return buffer;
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
        if (name == "--help" || name == "-h") {
            std::fputs(Help, stdout);
            return 0;
        }
        if (i + 1 >= argc) Usage(("no value for " + name).c_str());
        const std::string value = argv[++i];
        if (name == "--mode")
            o.RunMode = ModeOf(value);
        else if (name == "--inflight")
            o.InFlight = std::max(1, std::atoi(value.c_str()));
        else if (name == "--count")
            o.Count = std::strtoull(value.c_str(), nullptr, 10);
        else if (name == "--duration")
            o.DurationSeconds = std::atof(value.c_str());
        else if (name == "--host")
            o.Host = value;
        else if (name == "--access-port")
            o.AccessPort = static_cast<std::uint16_t>(std::atoi(value.c_str()));
        else if (name == "--accounting-port")
            o.AccountingPort = static_cast<std::uint16_t>(std::atoi(value.c_str()));
        else if (name == "--secret")
            o.Secret = value;
        else if (name == "--user")
            o.User = value;
        else if (name == "--password")
            o.Password = value;
        else if (name == "--user-prefix")
            o.UserPrefix = value;
        else if (name == "--users")
            o.Users = std::max(1, std::atoi(value.c_str()));
        else if (name == "--timeout-ms")
            o.TimeoutMs = std::max(1, std::atoi(value.c_str()));
        else if (name == "--session-prefix")
            o.SessionPrefix = value;
        else if (name == "--spin-us")
            o.SpinMicroseconds = std::clamp(std::atoi(value.c_str()), 0, 1000000);
        else if (name == "--json")
            json = value;
        else
            Usage(("unknown option " + name).c_str());
    }
    if (!loadgen::IsLoopback(o.Host))
        Usage("--host must be an address on this machine's loopback (127.x.x.x or ::1)");
    if (o.RunMode == loadgen::Mode::Burst && o.Count != 0) o.InFlight = static_cast<int>(o.Count);

    const std::string started = UtcNow();
    const loadgen::Result r = loadgen::Run(o);
    std::printf("mode %s, %d in flight, %.2f s\n%s\n", ModeName(o.RunMode), o.InFlight, r.Seconds,
                loadgen::Stats::Header().c_str());
    for (const auto& kind : r.Kinds) {
        if (kind.SentCount() > 0) std::printf("%s\n", kind.Line(r.Seconds).c_str());
    }
    if (!json.empty()) {
        std::ofstream out(json);
        out << "{\"started\": " << Quote(started) << ", \"mode\": \"" << ModeName(o.RunMode)
            << "\", \"inflight\": " << o.InFlight << ", \"seconds\": " << r.Seconds
            << ", \"parameters\": {\"host\": " << Quote(o.Host)
            << ", \"access_port\": " << o.AccessPort
            << ", \"accounting_port\": " << o.AccountingPort << ", \"count\": " << o.Count
            << ", \"duration\": " << o.DurationSeconds << ", \"timeout_ms\": " << o.TimeoutMs
            << ", \"users\": " << o.Users
            << ", \"user\": " << Quote(o.UserPrefix.empty() ? o.User : o.UserPrefix + "N")
            << ", \"session_prefix\": " << Quote(o.SessionPrefix)
            << ", \"spin_us\": " << o.SpinMicroseconds << "}, \"kinds\": [";
        bool first = true;
        for (const auto& kind : r.Kinds) {
            if (kind.SentCount() == 0) continue;
            out << (first ? "" : ", ") << kind.Json(r.Seconds);
            first = false;
        }
        out << "]}\n";
    }
    // Figures from a server that answered wrongly, or hardly at all, are no figures.
    std::uint64_t sent = 0, timeouts = 0, bad = 0;
    for (const auto& kind : r.Kinds) {
        sent += kind.SentCount();
        timeouts += kind.Timeouts();
        bad += kind.BadAuthenticators();
    }
    if (bad > 0)
        std::fprintf(stderr, "radius-loadgen: %llu answers did not verify (wrong secret?)\n",
                     static_cast<unsigned long long>(bad));
    if (timeouts * 100 > sent)
        std::fprintf(stderr, "radius-loadgen: %llu of %llu requests timed out\n",
                     static_cast<unsigned long long>(timeouts),
                     static_cast<unsigned long long>(sent));
    return bad > 0 || timeouts * 100 > sent ? 1 : 0;
}
