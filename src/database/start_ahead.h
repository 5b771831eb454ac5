// Starts a connection's next transaction on a thread of its own, so that the synchronous write a
// transaction's start costs the engine runs while the lane waits for its last commit.
#pragma once

#include <functional>
#include <semaphore>
#include <thread>

namespace rad {

template <typename Target>
class StartAhead {
public:
    explicit StartAhead(std::function<void(Target&)> start)
        : start_(std::move(start)), thread_([this](std::stop_token stop) { Run(stop); }) {}
    ~StartAhead() {
        thread_.request_stop();
        go_.release();
    }
    StartAhead(const StartAhead&) = delete;
    StartAhead& operator=(const StartAhead&) = delete;

    // The lane's thread only, each Begin followed by its End before the next.
    void Begin(Target& target) {
        target_ = &target;
        go_.release();
    }
    void End() { done_.acquire(); }

private:
    void Run(const std::stop_token& stop) {
        for (;;) {
            go_.acquire();
            if (stop.stop_requested()) return;
            start_(*target_);
            done_.release();
        }
    }

    std::function<void(Target&)> start_;
    Target* target_ = nullptr;
    std::binary_semaphore go_{0};
    std::binary_semaphore done_{0};
    std::jthread thread_;
};

}  // namespace rad
