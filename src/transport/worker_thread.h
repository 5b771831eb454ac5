// A thread that is created idle, started once, told to terminate by a flag its body polls, and
// waited for by its owner. No thread is ever detached.
#pragma once

#include <atomic>
#include <thread>

namespace rad {

class WorkerThread {
public:
    WorkerThread() = default;
    virtual ~WorkerThread() { WaitFor(); }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void Start() {
        if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
    }
    void Terminate() { terminated_.store(true, std::memory_order_release); }
    bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
    void WaitFor() {
        if (thread_.joinable()) thread_.join();
    }

protected:
    virtual void Execute() = 0;

private:
    std::atomic<bool> terminated_{false};
    std::thread thread_;
};

}  // namespace rad
