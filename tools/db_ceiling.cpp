// radius-dbceiling: the database's ceiling. Calls the reference stored procedures through the
// server's own gateway, one at a time as the server does, and prints their rate and latency.
//   radius-dbceiling DATABASE_FILE SECONDS JSON_FILE
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "database/cdb.h"
#include "logging/process_log.h"
#include "stats.h"

namespace {

using Clock = std::chrono::steady_clock;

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
        std::fprintf(stderr, "usage: radius-dbceiling DATABASE_FILE SECONDS JSON_FILE\n");
        return 2;
    }
    rad::LogLevels = rad::ErrorsOnly;
    const double seconds = std::atof(argv[2]);
    {
        rad::TdmCDB gateway;
        gateway.AddConnection({{"PATH", argv[1], false}, {"USER_NAME", "SYSDBA", false}, {"CHARSET", "WIN1251", false}});
        rad::TNas nas;
        std::uint64_t n = 0;
        // Each admission gets its own subscriber, so nothing is refused for a reserved balance.
        const loadgen::Stats access = Measure("access", seconds, [&] {
            rad::AccessInputs in;
            in.UserName = "bench" + std::to_string(1 + n++ % 1000);
            in.UserPassword = "pw";
            in.NasIpAddress = "127.0.0.1";
            rad::AccessOutputs out;
            return gateway.AccessRequest(nas, in, out);
        });
        const loadgen::Stats accounting = Measure("accounting", seconds, [&] {
            rad::AccountingInputs in;
            in.AcctStatusType = 3;
            in.NasIpAddress = "127.0.0.1";
            in.AcctSessionId = "ceiling-" + std::to_string(n++);
            in.AcctSessionTime = 1;
            rad::AccountingOutputs out;
            return gateway.AccountingRequest(nas, in, out);
        });
        std::printf("%s\n%s\n%s\n", loadgen::Stats::Header().c_str(), access.Line(seconds).c_str(),
                    accounting.Line(seconds).c_str());
        std::ofstream(argv[3]) << "{\"mode\": \"database\", \"inflight\": 1, \"seconds\": " << seconds
                               << ", \"kinds\": [" << access.Json(seconds) << ", " << accounting.Json(seconds) << "]}\n";
    }
    rad::FbClient::ShutdownEngine();
    return 0;
}
