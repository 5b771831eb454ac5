// Starts a connection's next transaction on a thread of its own, so that the synchronous write a
// transaction's start costs the engine runs while the lane waits for its last commit.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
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
        go_.Give();
    }
    StartAhead(const StartAhead&) = delete;
    StartAhead& operator=(const StartAhead&) = delete;

    // The start under way, from Begin to the end of its scope, which waits for it: however that
    // scope ends, the starter is done with its target before the lane goes on.
    class [[nodiscard]] Running {
    public:
        explicit Running(StartAhead& starter) : starter_(&starter) {}
        ~Running() {
            if (starter_ != nullptr) starter_->done_.Take();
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
        go_.Give();
        return Running(*this);
    }

private:
    // One turn handed from one thread to the other. Not std::binary_semaphore: MinGW's libstdc++ 12
    // builds it on its waiter pool, which under Wine lost a release now and then, and the lane
    // and this thread then waited for each other for good.
    class Turn {
    public:
        void Give() {
            {
                std::lock_guard lock(mutex_);
                given_ = true;
            }
            changed_.notify_one();
        }
        void Take() {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return given_; });
            given_ = false;
        }

    private:
        std::mutex mutex_;
        std::condition_variable changed_;
        bool given_ = false;
    };

    void Run(const std::stop_token& stop) {
        for (;;) {
            go_.Take();
            if (stop.stop_requested()) return;
            start_(*target_);
            done_.Give();
        }
    }

    std::function<void(Target&)> start_;
    Target* target_ = nullptr;
    Turn go_;
    Turn done_;
    std::jthread thread_;
};

}  // namespace rad
