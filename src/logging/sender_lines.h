// The one limiter for every line a sender can make us write (a wrong length, an unknown sender,
// a bad authenticator or Message-Authenticator, an unreadable h323 time, a User-Password of the
// wrong length, integers or addresses of the wrong size, a reply its Proxy-States make too long,
// a database error its values cause): each sender has a few lines a minute and all
// senders together a bounded number; the rest are counted, and one line a minute says how many
// with the busiest senders. Memory is bounded however many addresses send.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "common/lock_guarded.h"
#include "logging/sender_tally.h"
#include "platform/ip_address.h"

namespace rad {

class SenderLines {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::size_t DefaultPerSender = 10;
    static constexpr std::size_t DefaultPerMinute = 100;
    explicit SenderLines(std::size_t perSender = DefaultPerSender,
                         std::size_t perMinute = DefaultPerMinute,
                         Clock now = std::chrono::steady_clock::now);

    // Whether a line about this sender may be written now; one that may not is counted. Ask
    // before composing a costly line. Any thread.
    bool Allow(const platform::IpAddress& sender);
    // The line at the error level, if allowed.
    void Write(const platform::IpAddress& sender, std::string_view line);
    // Once the minute is over, says what was left out in it; cheap to call often.
    void Flush();

  private:
    struct Minute {
        std::chrono::steady_clock::time_point Start{};
        std::size_t Lines = 0;
        SenderTally Written;
        SenderTally LeftOut;
    };
    // Starts a new minute when the current one is over; the old one, to be summarised.
    bool Roll(Minute& current, Minute& ended) const;
    static void Summarise(const Minute& ended);

    const std::size_t perSender_;
    const std::size_t perMinute_;
    Clock now_;
    LockGuarded<Minute> minute_;
};

}  // namespace rad
