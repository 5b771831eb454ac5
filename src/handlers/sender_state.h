// What the handlers keep of senders between requests: which NAS have shown that they sign their
// Access-Requests with a Message-Authenticator (from then on one without it is a forgery), and
// the limiter that every line a sender can cause goes through. Shared by whatever handles
// requests, so its state is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "logging/sender_lines.h"

namespace rad {

class SenderState {
public:
    // nasCount: the NAS sections of the settings; lines must outlive the state.
    SenderState(std::size_t nasCount, SenderLines& lines) : signs_(nasCount), lines_(lines) {}

    SenderLines& Lines() { return lines_; }
    bool Signs(std::int32_t nas) const {
        return nas >= 0 && static_cast<std::size_t>(nas) < signs_.size() &&
               signs_[static_cast<std::size_t>(nas)].load(std::memory_order_relaxed);
    }
    // Marks the NAS as one that signs; true the first time.
    bool Learn(std::int32_t nas) {
        if (nas < 0 || static_cast<std::size_t>(nas) >= signs_.size()) return false;
        return !signs_[static_cast<std::size_t>(nas)].exchange(true, std::memory_order_relaxed);
    }

private:
    std::vector<std::atomic<bool>> signs_;
    SenderLines& lines_;
};

}  // namespace rad
