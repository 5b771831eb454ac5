// radius-dbceiling: the database's ceiling. Calls the reference stored procedures through the
// server's own gateway, one at a time as the server does, and prints their rate and latency.
//   radius-dbceiling DATABASE_FILE SECONDS JSON_FILE [SESSION_PREFIX [access|accounting|both [SUBSCRIBERS]]]
// Runs on one database need their own SESSION_PREFIX: an accounting session recorded before is a
// retransmission to the procedure, answered without being recorded again, which is cheaper.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_calls.h"
#include "database/billing_gateway.h"
#include "logging/process_log.h"
#include "stats.h"

namespace {

using Clock = std::chrono::steady_clock;
// The benchmark's subscribers (db/bench.sql), called in turn as the load generator does.
constexpr std::uint64_t BenchSubscribers = 20000;

template <typename Call>
loadgen::Stats Measure(const char* name, double seconds, Call call) {
    loadgen::Stats stats(name);
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
        const auto start = Clock::now();
        stats.Sent();
        if (!call()) stats.Rejected();
        stats.Answered(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return stats;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: radius-dbceiling DATABASE_FILE SECONDS JSON_FILE [SESSION_PREFIX [access|accounting|both "
                     "[SUBSCRIBERS]]]\n");
        return 2;
    }
    const std::string kinds = argc > 5 ? argv[5] : "both";
    if (kinds != "access" && kinds != "accounting" && kinds != "both") {
        std::fprintf(stderr, "radius-dbceiling: the procedures to call are access, accounting or both\n");
        return 2;
    }
    rad::LogLevels = rad::ErrorsOnly;
    const double seconds = std::atof(argv[2]);
    const std::uint64_t subscribers =
        argc > 6 ? std::max<std::uint64_t>(1, std::strtoull(argv[6], nullptr, 10)) : BenchSubscribers;
    const std::string sessionPrefix = std::string(argc > 4 ? argv[4] : "ceiling") + "-";
    {
        rad::BillingGateway gateway;
        gateway.AddConnection({{"PATH", argv[1], false}, {"USER_NAME", "SYSDBA", false}, {"CHARSET", "WIN1251", false}});
        rad::NasEntry nas;
        std::uint64_t n = 0;
        auto accessCall = [&] {
            rad::AccessOutputs out;
            return gateway.AccessRequest(TargetOf(nas), bench::AccessCall(n++, subscribers), out);
        };
        auto accountingCall = [&] {
            rad::AccountingOutputs out;
            return gateway.AccountingRequest(TargetOf(nas), bench::AccountingCall(n++, sessionPrefix), out);
        };
        std::vector<loadgen::Stats> measured;
        auto measure = [&](const char* name, const std::function<bool()>& call) {
            // A second first, so caches and prepared statements are warm, as in the server.
            Measure("warm-up", 1, call);
            measured.push_back(Measure(name, seconds, call));
        };
        if (kinds != "accounting") measure("access", accessCall);
        if (kinds != "access") measure("accounting", accountingCall);
        std::printf("%s\n", loadgen::Stats::Header().c_str());
        std::string json;
        for (const loadgen::Stats& stats : measured) {
            std::printf("%s\n", stats.Line(seconds).c_str());
            json += (json.empty() ? "" : ", ") + stats.Json(seconds);
        }
        std::ofstream(argv[3]) << "{\"mode\": \"database\", \"inflight\": 1, \"seconds\": " << seconds
                               << ", \"kinds\": [" << json << "]}\n";
    }
    rad::FbClient::ShutdownEngine();
    return 0;
}
