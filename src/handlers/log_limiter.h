// Lines that a sender can make us write over and over (a forged Message-Authenticator, a
// spoofed source) are written once per key and minute.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>

namespace rad {

class LogLimiter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    explicit LogLimiter(Clock now = std::chrono::steady_clock::now) : now_(std::move(now)) {}

    // True the first time for a key, and again once a minute has passed since it last was.
    bool Allow(const std::string& key);

private:
    // Keys a sender cannot multiply without bound: NAS names and source addresses.
    static constexpr std::size_t MaxKeys = 4096;
    Clock now_;
    std::map<std::string, std::chrono::steady_clock::time_point> last_;
};

}  // namespace rad
