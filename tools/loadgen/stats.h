// Latency and throughput of one kind of request, as the load generator reports them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace loadgen {

class Stats {
public:
    explicit Stats(std::string name) : name_(std::move(name)) {}

    void Answered(double latencyMs) { latencies_.push_back(latencyMs); }
    void TimedOut() { ++timeouts_; }
    void BadAuthenticator() { ++badAuthenticators_; }
    void Rejected() { ++rejects_; }
    void Sent() { ++sent_; }

    const std::string& Name() const { return name_; }
    std::uint64_t SentCount() const { return sent_; }
    std::uint64_t AnsweredCount() const { return latencies_.size(); }
    std::uint64_t Timeouts() const { return timeouts_; }
    std::uint64_t BadAuthenticators() const { return badAuthenticators_; }
    std::uint64_t Rejects() const { return rejects_; }
    // The latency below which the given share (0..1) of the answers came.
    double Percentile(double share) const;
    double Max() const;
    double PerSecond(double seconds) const;

    // One line of the printed table, and a JSON object, for a run of that many seconds.
    std::string Line(double seconds) const;
    std::string Json(double seconds) const;
    static std::string Header();

private:
    std::string name_;
    std::vector<double> latencies_;
    std::uint64_t sent_ = 0;
    std::uint64_t timeouts_ = 0;
    std::uint64_t badAuthenticators_ = 0;
    std::uint64_t rejects_ = 0;
};

}  // namespace loadgen
