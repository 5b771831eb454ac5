/*
 * Lets a key through once a minute; a new key at the cap first clears all remembered times.
 */
#include "handlers/log_limiter.h"

namespace rad {

bool LogLimiter::Allow(const std::string& key) {
    const auto now = now_();
    const auto found = last_.find(key);
    if (found != last_.end() && now - found->second < std::chrono::minutes(1)) return false;
    if (found == last_.end() && last_.size() >= MaxKeys) last_.clear();
    last_[key] = now;
    return true;
}

}  // namespace rad
