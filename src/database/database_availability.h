// Whether a database answers. Once a call to it ran out of time or it could not be reached, its
// calls fail at once instead of each waiting anew; a probe attaches to it, at most once a second
// and in a thread of its own, and the calls go to it again as soon as one attach succeeds.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "database/fb_client.h"

namespace rad {

inline constexpr std::chrono::milliseconds ProbeInterval{1000};
// A probe's attach gives up after this, so a stop never waits longer for it.
inline constexpr int ProbeConnectTimeoutSeconds = 1;

class DatabaseAvailability {
public:
    // databaseName and parameters as the connection opens it.
    DatabaseAvailability(FbClient& client, std::string databaseName,
                         std::vector<std::pair<std::string, std::string>> parameters);
    ~DatabaseAvailability() { Stop(); }
    DatabaseAvailability(const DatabaseAvailability&) = delete;
    DatabaseAvailability& operator=(const DatabaseAvailability&) = delete;

    bool Down() const { return down_.load(std::memory_order_acquire); }
    // Says so once, with why, and starts probing; nothing when it is down already. A section's
    // connections share it, so two threads may find the database down at once. Any thread.
    void MarkDown(const std::string& why);
    // A call that failed at once because the database is down.
    void CountFailedCall() { failedCalls_.fetch_add(1, std::memory_order_relaxed); }
    // Ends the probe (within its attach's timeout).
    void Stop();

private:
    void Probe(const std::stop_token& stop);
    bool Attaches() const;

    FbClient& client_;
    const std::string databaseName_;
    const std::vector<std::pair<std::string, std::string>> parameters_;
    std::atomic<bool> down_{false};
    std::atomic<std::uint64_t> failedCalls_{0};
    // Taking the database as down, and ending the probe: one thread at a time, so since_ and
    // probe_ are never written by two.
    std::mutex markMutex_;
    std::chrono::steady_clock::time_point since_;  // written before the probe starts, read by it
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread probe_;
};

}  // namespace rad
