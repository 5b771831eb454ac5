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
#include <unordered_set>
#include <vector>

#include "common/lock_guarded.h"
#include "common/route.h"
#include "logging/sender_tally.h"
#include "platform/udp.h"
#include "radius/packet.h"

namespace rad {

struct RequestKey {
    std::int32_t Nas = -1;  // the NAS section it speaks for, -1 none
    platform::IpAddress Address;
    std::uint16_t Port = 0;
    EndpointKind Endpoint = EndpointKind::Access;
    std::uint8_t Code = 0;
    std::uint8_t Identifier = 0;
    AuthenticatorBytes Authenticator{};

    // The key of a datagram of at least a header's length that came by this route, from the
    // NAS the door found for it.
    static RequestKey Of(const Route& route, std::span<const std::uint8_t> datagram, std::int32_t nas);
    friend bool operator==(const RequestKey&, const RequestKey&) = default;
};

// The cache holds up to tens of thousands of keys and is looked at several times a request, by
// the receiver and the lane: a tree's dozen and more comparisons, each a likely cache miss, showed
// in the server's profile; a hash finds the key at once.
struct RequestKeyHash {
    std::size_t operator()(const RequestKey& key) const noexcept;
};

// Each NAS section has a share of its own (and datagrams whose NAS is unknown one more), so no
// NAS's traffic, nor another section's, can push a request of a NAS out of its window: a share
// that is full of keys still inside it refuses the NAS's new datagrams (counted) rather than
// forget one, as a forgotten Access-Request resent later would reserve the balance again.
// A key lives in one of two forms. Whole, with its reply bytes to send again (and every request
// in progress): at most MaxWholeEntries and MaxBytes of replies a share; past either, the oldest
// answered ones are kept compact, as a 64-bit fingerprint, and a copy of such a request is
// dropped unanswered. So a busy NAS's keys cost what they must: at 20,000 requests a second for
// the 30 s window, 600,000 keys in about 45 MB. Memory at the defaults: about 200 bytes a whole
// key (13 MB), 56 a compact one (59 MB for the full million), 8 MB of replies: ~80 MB at most for
// a NAS section that sends that much, nothing for one that sends nothing.
struct ReplyCacheLimits {
    std::chrono::seconds Keep{30};     // how long an answer is given again; 0: no cache at all
    std::size_t MaxEntries = 1 << 20;  // keys a share holds, whole or compact
    std::size_t MaxBytes = 8 * 1024 * 1024;  // reply bytes a share keeps
    std::size_t MaxWholeEntries = 65536;     // keys a share holds whole
};

class ReplyCache {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    explicit ReplyCache(ReplyCacheLimits limits = {}, Clock now = std::chrono::steady_clock::now);

    enum class Seen {
        New,
        InProgress,
        Answered,   // Reply holds the answer to send again; empty where its bytes had to go
        ShareFull,  // its NAS's share is full of requests still inside their window
    };
    struct Admission {
        Seen State = Seen::New;
        std::vector<std::uint8_t> Reply;
    };
    // At the intake: a new request is marked in progress; sender is the address it came from, for
    // the counters.
    Admission Admit(const RequestKey& key, const platform::IpAddress& sender);
    // After the lane: the reply that went out and the NAS it went to (for the counters).
    void Answered(const RequestKey& key, std::span<const std::uint8_t> reply,
                  std::string_view nas = {});
    // No reply went out: nothing is kept, so a copy is handled anew.
    void Forget(const RequestKey& key);

    // At a reload, into a cache no request has reached yet: every answered request the last
    // settings' cache holds, with its reply bytes and its place in the window, so a copy of it is
    // answered or dropped as before and never reaches the database again. NAS sections are
    // numbered anew (renumbered[old] is the section's number now; -1: gone, and its keys with it);
    // the limits are this cache's. A request still in progress there has no lane to answer it
    // any more: it is left behind, so its copy is handled anew.
    void TakeOver(ReplyCache& earlier, const std::vector<std::int32_t>& renumbered);

    struct Counters {
        std::uint64_t Hits = 0;             // answered again from the cache
        std::uint64_t InProgressDrops = 0;  // copies of a request still being handled
        std::uint64_t Evictions = 0;  // replies whose bytes went early for room (the keys stay)
        std::uint64_t UnansweredCopies = 0;  // copies of those, dropped
        std::size_t Entries = 0;
        std::map<std::string, std::uint64_t> HitsByNas;
        SenderTally InProgressDropsBySource;
    };
    // The counts since the last call, and the entries now; expires every share.
    Counters TakeCounters();
    // The datagrams refused since the last call for a full share, by NAS section (-1 unknown).
    std::map<std::int32_t, std::uint64_t> TakeFullDrops();
    const ReplyCacheLimits& Limits() const { return limits_; }

  private:
    struct Entry {
        bool Answered = false;
        std::chrono::steady_clock::time_point AnsweredAt;
        std::vector<std::uint8_t> Reply;
    };
    using EntryMap = std::unordered_map<RequestKey, Entry, RequestKeyHash>;
    using Answer = std::pair<std::chrono::steady_clock::time_point, RequestKey>;
    using Fingerprint = std::uint64_t;
    struct Share {
        // Whole keys: in progress, or answered with their reply bytes.
        EntryMap Entries;
        // The answered whole ones in the order they were answered: the oldest expire, or go
        // compact, first.
        std::deque<Answer> Order;
        // Compact keys, and when each was answered.
        std::unordered_set<Fingerprint> Compact;
        std::deque<std::pair<std::chrono::steady_clock::time_point, Fingerprint>> CompactOrder;
        std::size_t Bytes = 0;
        std::string Nas;
        std::size_t Keys() const { return Entries.size() + Compact.size(); }
    };
    struct State {
        std::unordered_map<std::int32_t, Share> Shares;
        Counters Counts;
        std::map<std::int32_t, std::uint64_t> FullDrops;
    };
    void Expire(Share& share, std::chrono::steady_clock::time_point now) const;
    // Keeps the oldest answered whole keys compact while the share is past its bounds for them,
    // with room for that many more.
    void CompactOldest(Share& share, Counters& counts, std::size_t room) const;
    static Entry* Current(Share& share, const Answer& answer);
    // Of the key without its NAS section (its share says which), so it stays across a reload.
    static Fingerprint FingerprintOf(const RequestKey& key);

    const ReplyCacheLimits limits_;
    Clock now_;
    LockGuarded<State> state_;
};

}  // namespace rad
