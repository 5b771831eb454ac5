// Lines a datagram makes us write (a wrong length, an undecodable packet, an unknown NAS, a bad
// authenticator) are written for the first few per sender and minute; the rest are counted and
// said in one line when that minute is over, so no sender can fill the disk.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string_view>

#include "common/lock_guarded.h"

namespace rad {

class SourceLogLimiter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    explicit SourceLogLimiter(std::size_t perMinute = 10, Clock now = std::chrono::steady_clock::now);

    // Writes the line at the error level unless its sender has had its share this minute. Any
    // thread.
    void Write(std::uint32_t source, std::string_view line);
    // Says what was left out for every sender whose minute is over.
    void Flush();

private:
    struct Window {
        std::chrono::steady_clock::time_point Start;
        std::size_t Written = 0;
        std::uint64_t LeftOut = 0;
    };
    static void Summarise(std::uint32_t source, const Window& window);

    // Senders a flood cannot multiply without bound; beyond them all share one window.
    static constexpr std::size_t MaxSources = 4096;
    static constexpr std::uint32_t OtherSources = 0;
    const std::size_t perMinute_;
    Clock now_;
    LockGuarded<std::map<std::uint32_t, Window>> windows_;
};

}  // namespace rad
