// Data shared between threads, reachable only through the holder Lock() returns: nobody can
// touch it without holding its mutex.
#pragma once

#include <mutex>
#include <utility>

namespace rad {

template <typename T>
class LockGuarded {
public:
    class Locked {
    public:
        Locked(std::mutex& mutex, T& value) : lock_(mutex), value_(value) {}
        T* operator->() { return &value_; }
        T& operator*() { return value_; }

    private:
        std::unique_lock<std::mutex> lock_;
        T& value_;
    };

    template <typename... Args>
    explicit LockGuarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
    LockGuarded(const LockGuarded&) = delete;
    LockGuarded& operator=(const LockGuarded&) = delete;

    Locked Lock() { return Locked(mutex_, value_); }

private:
    std::mutex mutex_;
    T value_;
};

}  // namespace rad
