#include "database/database_availability.h"

#include "database/fb_database.h"
#include "logging/format.h"
#include "logging/process_log.h"

namespace rad {

DatabaseAvailability::DatabaseAvailability(FbClient& client, std::string databaseName,
                                           std::vector<std::pair<std::string, std::string>> parameters)
    : client_(client), databaseName_(std::move(databaseName)), parameters_(std::move(parameters)) {}

void DatabaseAvailability::MarkDown(const std::string& why) {
    if (Down()) return;
    std::lock_guard guard(markMutex_);
    if (Down()) return;  // another thread took it as down meanwhile
    // A probe that found the database answering ended itself before it said so.
    if (probe_.joinable()) probe_.join();
    since_ = std::chrono::steady_clock::now();
    failedCalls_.store(0, std::memory_order_relaxed);
    down_.store(true, std::memory_order_release);
    WriteLog(Format("Database %s not answering (%s): its calls fail at once until it answers again",
                    databaseName_.c_str(), why.c_str()),
             LevelError);
    probe_ = std::jthread([this](std::stop_token stop) { Probe(stop); });
}

void DatabaseAvailability::Stop() {
    std::lock_guard guard(markMutex_);
    if (!probe_.joinable()) return;
    probe_.request_stop();
    wake_.notify_all();
    probe_.join();
}

bool DatabaseAvailability::Attaches() const {
    try {
        FbDatabase probe(client_);
        probe.DatabaseName = databaseName_;
        probe.Params = parameters_;
        std::erase_if(probe.Params, [](const auto& p) { return p.first == "connect_timeout"; });
        probe.Params.emplace_back("connect_timeout", std::to_string(ProbeConnectTimeoutSeconds));
        probe.Open();
        probe.Close();
        return true;
    } catch (...) {
        return false;
    }
}

void DatabaseAvailability::Probe(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        wake_.wait_for(lock, stop, ProbeInterval, [] { return false; });
        if (stop.stop_requested()) return;
        lock.unlock();
        const bool answers = Attaches();
        lock.lock();
        if (!answers) continue;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - since_).count();
        WriteLog(Format("Database %s answers again after %.1f s; %llu calls failed meanwhile", databaseName_.c_str(),
                        seconds, static_cast<unsigned long long>(failedCalls_.load(std::memory_order_relaxed))),
                 LevelError);
        down_.store(false, std::memory_order_release);
        return;
    }
}

}  // namespace rad
