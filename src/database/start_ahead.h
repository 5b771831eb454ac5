// Starts a connection's next transaction on a thread of its own, so that the synchronous write a
// transaction's start costs the engine runs while the lane waits for its last commit.
#pragma once

#include <functional>
#include <semaphore>
#include <thread>
#include <utility>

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

    // The start under way, from Begin to the end of its scope, which waits for it: however that
    // scope ends, the starter is done with its target before the lane goes on.
    class [[nodiscard]] Running {
    public:
        explicit Running(StartAhead& starter) : starter_(&starter) {}
        ~Running() {
            if (starter_ != nullptr) starter_->done_.acquire();
        }
        Running(Running&& other) noexcept : starter_(std::exchange(other.starter_, nullptr)) {}
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
        Running& operator=(Running&&) = delete;

    private:
        StartAhead* starter_;
    };

    // The lane's thread only, one start at a time.
    Running Begin(Target& target) {
        target_ = &target;
        go_.release();
        return Running(*this);
    }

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
