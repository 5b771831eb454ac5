// Calls per second and latency of the two request procedures of the reference billing
// database, through the gateway, on the embedded engine: the ceiling the server can reach.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "database/billing_gateway.h"
#include "logging/process_log.h"

namespace {

using namespace rad;

// A gateway on a fresh demo database, with only errors logged.
std::unique_ptr<BillingGateway> OpenGateway() {
    LogLevels = ErrorsOnly;
    const std::string path = (std::filesystem::temp_directory_path() / "bench_billing.fdb").string();
    const std::string command = std::string(RAD_SOURCE_DIR) + "/db/create-db.sh " + path + " --demo > /dev/null";
    if (std::system(command.c_str()) != 0) std::abort();
    auto gateway = std::make_unique<BillingGateway>();
    gateway->AddConnection({{"PATH", path, false}, {"USER_NAME", "SYSDBA", false}, {"CHARSET", "WIN1251", false}});
    return gateway;
}

void BM_AccessRequest(benchmark::State& state) {
    const auto cdb = OpenGateway();
    NasEntry nas;
    AccessInputs in;
    in.UserName = "alice";
    in.UserPassword = "wrong";  // refused: nothing reserved, every call does the same work
    AccessOutputs out;
    for (auto _ : state) benchmark::DoNotOptimize(cdb->AccessRequest(TargetOf(nas), in, out));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AccessRequest)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_AccountingInterim(benchmark::State& state) {
    const auto cdb = OpenGateway();
    NasEntry nas;
    AccessInputs access;
    access.UserName = "dave";
    access.UserPassword = "diver";
    AccessOutputs accessOut;
    cdb->AccessRequest(TargetOf(nas), access, accessOut);
    AccountingInputs in;
    in.AcctStatusType = 3;
    in.NasIpAddress = "10.0.0.5";
    in.AcctSessionId = "bench";
    in.SessionId = std::to_string(accessOut.SessionId);
    AccountingOutputs out;
    int sessionTime = 0;
    for (auto _ : state) {
        in.AcctSessionTime = ++sessionTime;  // every interim update is a new record
        benchmark::DoNotOptimize(cdb->AccountingRequest(TargetOf(nas), in, out));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AccountingInterim)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
