// Duplicate detection (RFC 5080 section 2.2.2): a request is known by where it came from, the
// endpoint it came to, its code, Identifier and Request Authenticator; an Access-Request of a known
// NAS by that NAS, its Identifier and Request Authenticator alone, so a captured one resent from
// another port is a copy too, never a second reservation. A copy of one in progress is dropped; a
// copy of one answered gets the same reply bytes again, without a database call, for a while; one
// that got no reply leaves nothing, so its retransmission is handled anew.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/lock_guarded.h"
#include "logging/sender_tally.h"
#include "platform/udp.h"
#include "radius/packet.h"

namespace rad {

struct RequestKey {
    std::int32_t Nas = -1;  // the NAS section it speaks for, -1 none
    std::uint32_t Address = 0;
    std::uint16_t Port = 0;
    std::int32_t Endpoint = 0;
    std::uint8_t Code = 0;
    std::uint8_t Identifier = 0;
    AuthenticatorBytes Authenticator{};

    // The key of a datagram of at least a header's length, from the NAS the door found for it.
    static RequestKey Of(const platform::SocketAddress& source, std::int32_t endpoint,
                         std::span<const std::uint8_t> datagram, std::int32_t nas);
    friend bool operator==(const RequestKey&, const RequestKey&) = default;
};

// The cache holds up to tens of thousands of keys and is looked at several times a request, by
// the receiver and the lane: a tree's dozen and more comparisons, each a likely cache miss, showed
// in the server's profile; a hash finds the key at once.
struct RequestKeyHash {
    std::size_t operator()(const RequestKey& key) const noexcept;
};

struct ReplyCacheLimits {
    std::chrono::seconds Keep{30};  // how long an answer is given again; 0: no cache at all
    std::size_t MaxEntries = 65536;
    std::size_t MaxBytes = 32 * 1024 * 1024;
};

class ReplyCache {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    explicit ReplyCache(ReplyCacheLimits limits = {}, Clock now = std::chrono::steady_clock::now);

    enum class Seen { New, InProgress, Answered };
    struct Admission {
        Seen State = Seen::New;
        std::vector<std::uint8_t> Reply;  // the reply to send again, for Answered
    };
    // At the intake: a new request is marked in progress (when there is room to track it);
    // sender is the address it came from, for the counters.
    Admission Admit(const RequestKey& key, std::uint32_t sender);
    // After the lane: the reply that went out and the NAS it went to (for the counters), or
    // none (the entry goes).
    void Answered(const RequestKey& key, std::span<const std::uint8_t> reply, std::string_view nas = {});
    void Forget(const RequestKey& key);

    struct Counters {
        std::uint64_t Hits = 0;             // answered again from the cache
        std::uint64_t InProgressDrops = 0;  // copies of a request still being handled
        std::uint64_t Evictions = 0;        // answers dropped early for room
        std::size_t Entries = 0;
        std::map<std::string, std::uint64_t> HitsByNas;
        SenderTally InProgressDropsBySource;
    };
    // The counts since the last call, and the entries now.
    Counters TakeCounters();

private:
    struct Entry {
        bool Answered = false;
        std::chrono::steady_clock::time_point AnsweredAt;
        std::vector<std::uint8_t> Reply;
        std::string Nas;
    };
    using EntryMap = std::unordered_map<RequestKey, Entry, RequestKeyHash>;
    struct State {
        EntryMap Entries;
        // Answered entries in the order they were answered: the oldest expire and go first.
        std::deque<std::pair<std::chrono::steady_clock::time_point, RequestKey>> Order;
        std::size_t Bytes = 0;
        Counters Counts;
    };
    void Expire(State& state, std::chrono::steady_clock::time_point now) const;
    // Drops the oldest answer still kept; false when there is none.
    bool EvictOldest(State& state, std::chrono::steady_clock::time_point now) const;
    static void Erase(State& state, EntryMap::iterator entry);

    const ReplyCacheLimits limits_;
    Clock now_;
    LockGuarded<State> state_;
};

}  // namespace rad
