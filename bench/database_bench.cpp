// Calls per second and latency of the two request procedures of the reference billing
// database, through the gateway, on the embedded engine: the ceiling the server can reach.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "database/cdb.h"
#include "logging/process_log.h"

namespace {

using namespace rad;

std::string CreateDatabase() {
    const std::string path = (std::filesystem::temp_directory_path() / "bench_billing.fdb").string();
    const std::string command = std::string(RAD_SOURCE_DIR) + "/db/create-db.sh " + path + " --demo > /dev/null";
    if (std::system(command.c_str()) != 0) std::abort();
    return path;
}

ParameterList Parameters(const std::string& path) {
    return {{"PATH", path, false}, {"USER_NAME", "SYSDBA", false}, {"CHARSET", "WIN1251", false}};
}

void BM_AccessRequest(benchmark::State& state) {
    LogLevels = ErrorsOnly;
    const std::string path = CreateDatabase();
    TdmCDB cdb;
    cdb.AddConnection(Parameters(path));
    TNas nas;
    AccessInputs in;
    in.UserName = "alice";
    in.UserPassword = "wrong";  // refused: nothing reserved, every call does the same work
    AccessOutputs out;
    for (auto _ : state) benchmark::DoNotOptimize(cdb.AccessRequest(nas, in, out));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AccessRequest)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_AccountingInterim(benchmark::State& state) {
    LogLevels = ErrorsOnly;
    const std::string path = CreateDatabase();
    TdmCDB cdb;
    cdb.AddConnection(Parameters(path));
    TNas nas;
    AccessInputs access;
    access.UserName = "dave";
    access.UserPassword = "diver";
    AccessOutputs accessOut;
    cdb.AccessRequest(nas, access, accessOut);
    AccountingInputs in;
    in.AcctStatusType = 3;
    in.NasIpAddress = "10.0.0.5";
    in.AcctSessionId = "bench";
    in.SessionId = std::to_string(accessOut.SessionId);
    AccountingOutputs out;
    int sessionTime = 0;
    for (auto _ : state) {
        in.AcctSessionTime = ++sessionTime;  // every interim update is a new record
        benchmark::DoNotOptimize(cdb.AccountingRequest(nas, in, out));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AccountingInterim)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
