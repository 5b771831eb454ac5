// Simulated voice gateways: each keeps its share of N requests in flight against the server,
// with Identifiers that never collide with one still in flight, and checks every reply.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stats.h"

namespace loadgen {

enum class Mode { Auth, Acct, Flow, Burst };

struct Options {
    std::string Host = "127.0.0.1";
    std::uint16_t AccessPort = 1812;
    std::uint16_t AccountingPort = 1813;
    std::string Secret = "demo-secret";
    Mode RunMode = Mode::Flow;
    int InFlight = 1;
    std::uint64_t Count = 0;     // requests to send at most; 0 for no bound but the duration
    double DurationSeconds = 5;  // the run ends after this, whatever the count
    int TimeoutMs = 3000;
    std::string UserPrefix;  // users PREFIX1..PREFIXn; empty for the one user below
    int Users = 1;
    std::string User = "alice";
    std::string Password = "wonderland";
    std::string SessionPrefix = "lg";  // keeps Acct-Session-Ids of different runs apart
    int SpinMicroseconds = 0;          // after an answer, wait this long for the next without sleeping
};

struct Result {
    double Seconds = 0;
    std::vector<Stats> Kinds;  // access, start, stop
};

// Runs until the count or the duration is reached and every request is answered or timed out.
Result Run(const Options& options);

// Whether the text is an address on this machine's loopback (127.0.0.0/8).
bool IsLoopback(const std::string& host);

}  // namespace loadgen
