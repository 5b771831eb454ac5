// radius-dbgroups: the database's ceiling as the server's partitions use it. PARTITIONS threads,
// each on a partition of its own, call groups of GROUP through the server's own gateway, one
// transaction per group, as a lane does with that many requests waiting; prints the rate, the
// group's latency and the process's CPU per call. No datagram, no hand-off between threads: what
// the server reaches beyond this is its own cost, what it cannot is the database's.
//   radius-dbgroups DATABASE SECONDS JSON_FILE access|accounting PARTITIONS GROUP [SESSION_PREFIX
//   [KEY=VALUE ...]]
// KEY=VALUE pairs join the database section's (SERVER=127.0.0.1 PASSWORD=... for a Firebird
// server), but GROUP_STATEMENTS=statement|savepoints, which says how a group's calls go (one
// statement, or each under a savepoint; the server's choice, by database kind, without it) and
// RETAIN_COMMITS=0|1, whether a commit over a network starts the next transaction in its message
// (1, the server's, without it). Each thread has subscribers of its own, so the partitions meet no lock of each other's.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_calls.h"
#include "database/billing_gateway.h"
#include "logging/process_log.h"
#include "stats.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t BenchSubscribers = 20000;

struct Tally {
    std::vector<double> latencies;
    std::uint64_t refused = 0;
};

// One partition's lane: groups of `group` calls until the end, the next subscriber of its own each.
void Lane(rad::BillingGateway& gateway, bool access, std::size_t partition, std::size_t partitions,
          std::size_t group, const std::string& sessionPrefix, Clock::time_point end,
          Tally& tally) {
    std::vector<rad::GatewayCall> calls(group);
    std::vector<rad::GatewayCall*> pointers;
    for (auto& call : calls) pointers.push_back(&call);
    std::uint64_t n = 0;
    while (Clock::now() < end) {
        for (auto& call : calls) {
            call = rad::GatewayCall();
            call.Target.Partition = partition;
            call.Kind = access ? rad::RequestProcedure::Access : rad::RequestProcedure::Accounting;
            if (access) {
                call.AccessIn = bench::AccessCall(n++ * partitions + partition, BenchSubscribers);
            } else {
                call.AccountingIn =
                    bench::AccountingCall(n++, sessionPrefix + std::to_string(partition) + "-");
            }
        }
        const auto start = Clock::now();
        gateway.RunGroup(pointers);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        for (const auto& call : calls) {
            tally.latencies.push_back(ms);
            if (!call.Result) ++tally.refused;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(
            stderr,
            "usage: radius-dbgroups DATABASE SECONDS JSON_FILE access|accounting PARTITIONS GROUP "
            "[SESSION_PREFIX [KEY=VALUE ...]]\n");
        return 2;
    }
    const std::string kind = argv[4];
    const auto partitions = static_cast<std::size_t>(std::max(1, std::atoi(argv[5])));
    const auto group = static_cast<std::size_t>(std::max(1, std::atoi(argv[6])));
    if (kind != "access" && kind != "accounting") {
        std::fprintf(stderr, "radius-dbgroups: the procedure to call is access or accounting\n");
        return 2;
    }
    rad::LogLevels = rad::ErrorsOnly;
    const double seconds = std::atof(argv[2]);
    const std::string sessionPrefix = std::string(argc > 7 ? argv[7] : "groups") + "-";
    rad::ParameterList parameters = {
        {"PATH", argv[1], false}, {"USER_NAME", "SYSDBA", false}, {"CHARSET", "WIN1251", false}};
    auto groupStatements = rad::GroupStatements::OverNetwork;
    bool retainCommits = true;
    for (int i = 8; i < argc; ++i) {
        const std::string pair = argv[i];
        const auto equals = pair.find('=');
        if (equals == std::string::npos) {
            std::fprintf(stderr, "radius-dbgroups: %s is no KEY=VALUE\n", argv[i]);
            return 2;
        }
        if (pair.substr(0, equals) == "GROUP_STATEMENTS") {
            const std::string use = pair.substr(equals + 1);
            if (use != "statement" && use != "savepoints") {
                std::fprintf(stderr, "radius-dbgroups: GROUP_STATEMENTS is statement or savepoints\n");
                return 2;
            }
            groupStatements = use == "statement" ? rad::GroupStatements::Always
                                                 : rad::GroupStatements::Never;
            continue;
        }
        if (pair.substr(0, equals) == "RETAIN_COMMITS") {
            retainCommits = pair.substr(equals + 1) != "0";
            continue;
        }
        parameters.push_back({pair.substr(0, equals), pair.substr(equals + 1), false});
    }
    loadgen::Stats stats(kind);
    double cpuMs = 0;
    {
        rad::BillingGateway gateway;
        gateway.SetGroupStatements(groupStatements);
        gateway.SetRetainingCommits(retainCommits);
        gateway.AddConnection(parameters, partitions);
        auto run = [&](double runSeconds, const std::string& prefix) {
            std::vector<Tally> tallies(partitions);
            const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(runSeconds));
            std::vector<std::jthread> lanes;
            for (std::size_t p = 0; p < partitions; ++p) {
                lanes.emplace_back([&, p] {
                    Lane(gateway, kind == "access", p, partitions, group, prefix, end, tallies[p]);
                });
            }
            lanes.clear();
            return tallies;
        };
        // A second first, so caches and prepared statements are warm, as in the server.
        run(1, sessionPrefix + "warm");
        const std::clock_t cpuStart = std::clock();
        for (const Tally& tally : run(seconds, sessionPrefix)) {
            for (const double ms : tally.latencies) {
                stats.Sent();
                stats.Answered(ms);
            }
            for (std::uint64_t i = 0; i < tally.refused; ++i) stats.Rejected();
        }
        cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    }
    rad::FbClient::ShutdownEngine();
    const double perCall =
        stats.AnsweredCount() > 0 ? cpuMs / static_cast<double>(stats.AnsweredCount()) : 0;
    std::printf("%s  cpu ms/call\n%s  %.3f\n", loadgen::Stats::Header().c_str(),
                stats.Line(seconds).c_str(), perCall);
    std::ofstream(argv[3]) << "{\"mode\": \"groups\", \"partitions\": " << partitions
                           << ", \"group\": " << group << ", \"inflight\": " << partitions * group
                           << ", \"seconds\": " << seconds << ", \"cpu_ms_per_call\": " << perCall
                           << ", \"kinds\": [" << stats.Json(seconds) << "]}\n";
    return 0;
}
