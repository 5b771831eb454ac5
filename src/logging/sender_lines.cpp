/*
 * Decides under one lock whether a line about a sender fits the current minute, and counts it if
 * not. No timer ends the minute: the first Allow or Flush after its end swaps in a fresh one,
 * carries the old counts out and writes their summary once the lock is released.
 */
#include "logging/sender_lines.h"

#include <string>
#include <utility>

#include "logging/format.h"
#include "logging/process_log.h"

namespace rad {
namespace {

constexpr std::chrono::minutes MinuteLength{1};

}  // namespace

SenderLines::SenderLines(std::size_t perSender, std::size_t perMinute, Clock now)
    : perSender_(perSender), perMinute_(perMinute), now_(std::move(now)) {}

// The caller holds the lock on current. A minute runs from the call that began it: begun at 0 s
// and next touched at 75 s, it ends then and the new one starts at 75 s. A default Start counts as
// over, and its empty counts produce no summary.
bool SenderLines::Roll(Minute& current, Minute& ended) const {
    const auto now = now_();
    if (current.Start != std::chrono::steady_clock::time_point{} &&
        now - current.Start < MinuteLength)
        return false;
    ended = std::exchange(current, Minute());
    current.Start = now;
    return true;
}

// Goes straight to WriteLog, so the summary uses up none of the minute's lines.
void SenderLines::Summarise(const Minute& ended) {
    if (ended.LeftOut.Empty()) return;
    WriteLog(
        Format(
            "%llu more lines about what senders sent left out in the minute before, most about %s",
            static_cast<unsigned long long>(ended.LeftOut.Total()),
            ended.LeftOut.Busiest().c_str()),
        LevelError);
}

bool SenderLines::Allow(const platform::IpAddress& sender) {
    if (!LogLevelEnabled(LevelError)) return false;
    Minute ended;
    bool allowed = false;
    {
        auto minute = minute_.Lock();
        Roll(*minute, ended);
        // Both limits must have room: with the defaults, a sender's 11th line is refused even when
        // only 10 of the 100 are used.
        allowed = minute->Lines < perMinute_ && minute->Written.Of(sender) < perSender_;
        if (allowed) {
            ++minute->Lines;
            minute->Written.Add(sender);
        } else {
            minute->LeftOut.Add(sender);
        }
    }
    Summarise(ended);
    return allowed;
}

void SenderLines::Write(const platform::IpAddress& sender, std::string_view line) {
    if (Allow(sender)) WriteLog(line, LevelError);
}

void SenderLines::Flush() {
    Minute ended;
    bool rolled = false;
    {
        auto minute = minute_.Lock();
        // Nothing since the minute began: nothing to roll, nothing to say.
        if (minute->Lines == 0 && minute->LeftOut.Empty()) return;
        rolled = Roll(*minute, ended);
    }
    if (rolled) Summarise(ended);
}

}  // namespace rad
