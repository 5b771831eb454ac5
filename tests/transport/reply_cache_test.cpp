#include "transport/reply_cache.h"

#include <gtest/gtest.h>

namespace rad {
namespace {

constexpr platform::IpAddress V4(std::uint32_t address) {
    return platform::IpAddress::V4(address);
}

using Seen = ReplyCache::Seen;
using Bytes = std::vector<std::uint8_t>;

RequestKey Key(std::uint8_t identifier, std::uint16_t port = 1000) {
    RequestKey key;
    key.Address = V4(0x7F000001);
    key.Port = port;
    key.Endpoint = EndpointKind::Access;
    key.Identifier = identifier;
    return key;
}

class ReplyCacheTest : public testing::Test {
  protected:
    // The cache calls back into the fixture for the time, so it sees each change of now_ at once
    // and must not outlive the fixture.
    ReplyCache Cache(ReplyCacheLimits limits = {}) {
        return ReplyCache(limits, [this] { return now_; });
    }
    void Pass(int seconds) { now_ += std::chrono::seconds(seconds); }

    std::chrono::steady_clock::time_point now_{};
};

// What makes two datagrams one request: an Access-Request of a known NAS is its NAS's, wherever it
// came from (a captured one resent from another port or address is a copy); anything else is
// also its sender's.
TEST(RequestKeyTest, AnAccessRequestOfAKnownNasIsACopyFromAnyPort) {
    const Bytes access = {1, 7, 0, 20, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Bytes accounting = access;
    accounting[0] = 4;
    const platform::SocketAddress port1{V4(0x0A000001), 1000};
    const platform::SocketAddress port2{V4(0x0A000001), 2000};
    const platform::SocketAddress elsewhere{V4(0x0A000002), 1000};
    struct Case {
        const char* name;
        const Bytes& datagram;
        std::int32_t nas;
        platform::SocketAddress other;
        bool same;
    };
    const Case cases[] = {
        {"access, known NAS, another port", access, 0, port2, true},
        {"access, known NAS, another address", access, 0, elsewhere, true},
        {"access, no NAS, another port", access, -1, port2, false},
        {"accounting, known NAS, another port", accounting, 0, port2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RequestKey a = RequestKey::Of(Route{{}, port1, EndpointKind::Access}, c.datagram, c.nas);
        const RequestKey b = RequestKey::Of(Route{{}, c.other, EndpointKind::Access}, c.datagram, c.nas);
        EXPECT_EQ(a == b, c.same);
        if (c.same) {
            EXPECT_EQ(RequestKeyHash{}(a), RequestKeyHash{}(b));
        }
    }
    // Another NAS, code or authenticator is another request.
    Bytes changed = access;
    changed[19] ^= 1;
    const RequestKey base = RequestKey::Of(Route{{}, port1, EndpointKind::Access}, access, 0);
    for (const RequestKey& other :
         {RequestKey::Of(Route{{}, port1, EndpointKind::Access}, access, 1), RequestKey::Of(Route{{}, port1, EndpointKind::Access}, accounting, 0),
          RequestKey::Of(Route{{}, port1, EndpointKind::Access}, changed, 0)}) {
        EXPECT_FALSE(base == other);
    }
}

TEST_F(ReplyCacheTest, NewInProgressAnsweredForgotten) {
    ReplyCache cache = Cache();
    EXPECT_EQ(cache.Admit(Key(1), V4(0x7F000001)).State, Seen::New);
    // Admit itself records the key, so a second call before any answer already finds the request
    // in progress.
    EXPECT_EQ(cache.Admit(Key(1), V4(0x7F000001)).State, Seen::InProgress);
    // Another source port, endpoint or authenticator is another request.
    EXPECT_EQ(cache.Admit(Key(1, 1001), V4(0x7F000001)).State, Seen::New);
    // The last argument is the name under which later hits on this reply are counted, as HitsByNas
    // shows below.
    cache.Answered(Key(1), Bytes{2, 1, 0, 20}, "10.0.0.5");
    const auto again = cache.Admit(Key(1), V4(0x7F000001));
    EXPECT_EQ(again.State, Seen::Answered);
    EXPECT_EQ(again.Reply, (Bytes{2, 1, 0, 20}));
    // No reply: nothing is kept, and the next copy is handled anew.
    cache.Forget(Key(1, 1001));
    EXPECT_EQ(cache.Admit(Key(1, 1001), V4(0x7F000001)).State, Seen::New);
    // The hit is the copy of Key(1) sent after its answer, and the drop is the copy sent before
    // it. The two entries are Key(1) and the key from port 1001, which came back as new after
    // being forgotten.
    const auto counts = cache.TakeCounters();
    EXPECT_EQ(counts.Hits, 1u);
    EXPECT_EQ(counts.InProgressDrops, 1u);
    EXPECT_EQ(counts.Entries, 2u);
    EXPECT_EQ(counts.HitsByNas, (std::map<std::string, std::uint64_t>{{"10.0.0.5", 1}}));
    EXPECT_EQ(counts.InProgressDropsBySource.Busiest(), "127.0.0.1: 1");
    // Taking the counters sets the hits back to zero, so each report covers only what came since
    // the last one.
    EXPECT_EQ(cache.TakeCounters().Hits, 0u);
}

// The shares and the window, as scripts of steps on a cache of three keys and 40 reply bytes a
// share: no NAS's traffic, its own or another's, pushes a request out of its window; a full share
// refuses new requests instead; under the byte bound the oldest reply loses its bytes, not its key.
TEST_F(ReplyCacheTest, SharesKeepEveryRequestForItsWindow) {
    enum class Op { Admit, Answer, Pass };
    struct Step {
        Op op;
        std::int32_t nas;
        std::uint8_t id;        // for Pass: seconds
        Seen seen = Seen::New;  // what Admit gives
        bool reply = false;     // for Admit: the reply comes back too
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const auto admit = [](std::int32_t nas, std::uint8_t id, Seen seen, bool reply = false) {
        return Step{Op::Admit, nas, id, seen, reply};
    };
    const auto answer = [](std::int32_t nas, std::uint8_t id) { return Step{Op::Answer, nas, id}; };
    const auto pass = [](std::uint8_t seconds) { return Step{Op::Pass, 0, seconds}; };
    // To follow the first case: NAS 1 fills its three places with 2, 3 and 4, so 5 and 6 are
    // refused, yet request 1 of NAS 0 still gets its reply. In the last case three replies of 20
    // bytes meet a bound of 40, so the third takes the bytes of the first; request 1 stays known
    // as answered but has nothing to send.
    const Case cases[] = {
        {"another NAS floods its own share, not this one's",
         {admit(0, 1, Seen::New), answer(0, 1), admit(1, 2, Seen::New), admit(1, 3, Seen::New),
          admit(1, 4, Seen::New), admit(1, 5, Seen::ShareFull), admit(1, 6, Seen::ShareFull),
          admit(0, 1, Seen::Answered, true)}},
        {"datagrams of no known NAS have a share of their own",
         {admit(0, 1, Seen::New), answer(0, 1), admit(-1, 2, Seen::New), admit(-1, 3, Seen::New),
          admit(-1, 4, Seen::New), admit(-1, 5, Seen::ShareFull),
          admit(0, 1, Seen::Answered, true)}},
        {"a NAS's own flood is refused while its requests are inside the window",
         {admit(0, 1, Seen::New), answer(0, 1), admit(0, 2, Seen::New), answer(0, 2),
          admit(0, 3, Seen::New), admit(0, 4, Seen::ShareFull), pass(29),
          admit(0, 5, Seen::ShareFull), admit(0, 1, Seen::Answered, true)}},
        {"after the window the share has room again and the old request is new",
         {admit(0, 1, Seen::New), answer(0, 1), admit(0, 2, Seen::New), answer(0, 2),
          admit(0, 3, Seen::New), pass(30), admit(0, 4, Seen::New), admit(0, 1, Seen::New)}},
        {"requests in progress hold their place too",
         {admit(0, 1, Seen::New), admit(0, 2, Seen::New), admit(0, 3, Seen::New), pass(60),
          admit(0, 4, Seen::ShareFull), admit(0, 2, Seen::InProgress)}},
        {"past the byte bound the oldest reply's bytes go, its key stays",
         {admit(0, 1, Seen::New), answer(0, 1), admit(0, 2, Seen::New), answer(0, 2),
          admit(0, 3, Seen::New), answer(0, 3), admit(0, 1, Seen::Answered, false),
          admit(0, 2, Seen::Answered, true), admit(0, 3, Seen::Answered, true)}},
    };
    // Keep stays at its default, and the cases rely on it being 30 seconds: after 29 the share is
    // still full, after 30 its answered requests have made room. Requests in progress are not let
    // go by time, not even after 60 seconds.
    ReplyCacheLimits limits;
    limits.MaxEntries = 3;
    limits.MaxBytes = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets an empty cache, while now_ runs on from the case before. That does no
        // harm, since only the time passed within a case matters.
        ReplyCache cache = Cache(limits);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& step = c.steps[i];
            RequestKey key = Key(step.id);
            // The NAS in the key decides which share the request is counted against.
            key.Nas = step.nas;
            if (step.op == Op::Pass) {
                Pass(step.id);
            } else if (step.op == Op::Answer) {
                // Twenty bytes that all hold the identifier, so the check of the reply also shows
                // whose reply came back.
                cache.Answered(key, Bytes(20, step.id));
            } else {
                const auto admission = cache.Admit(key, V4(0x7F000001));
                EXPECT_EQ(admission.State, step.seen);
                // The reply must be empty for every state but Answered, and also for Answered once
                // the bytes are gone.
                EXPECT_EQ(admission.Reply, step.reply ? Bytes(20, step.id) : Bytes());
            }
        }
    }
}

TEST_F(ReplyCacheTest, RefusalsAndLostReplyBytesAreCounted) {
    ReplyCacheLimits limits;
    // Room for two keys but for only one 20-byte reply: the second answer pushes out the bytes of
    // the first, which is the single eviction counted below.
    limits.MaxEntries = 2;
    limits.MaxBytes = 20;
    ReplyCache cache = Cache(limits);
    for (std::uint8_t id = 1; id <= 2; ++id) {
        cache.Admit(Key(id), V4(0x7F000001));
        cache.Answered(Key(id), Bytes(20, id));
    }
    EXPECT_EQ(cache.Admit(Key(3), V4(0x7F000001)).State, Seen::ShareFull);
    // The same identifier under NAS 4 is let in, because the full share is that of the unknown
    // senders.
    RequestKey other = Key(3);
    other.Nas = 4;
    EXPECT_EQ(cache.Admit(other, V4(0x7F000001)).State, Seen::New);
    EXPECT_EQ(cache.Admit(other, V4(0x7F000001)).State, Seen::InProgress);
    EXPECT_EQ(cache.Admit(Key(1), V4(0x7F000001)).State,
              Seen::Answered);  // its bytes went for the second's
    const auto counts = cache.TakeCounters();
    EXPECT_EQ(counts.Evictions, 1u);
    EXPECT_EQ(counts.UnansweredCopies, 1u);
    // Keys 1 and 2 of the unknown senders and key 3 of NAS 4; the refused key left no entry.
    EXPECT_EQ(counts.Entries, 3u);
    // Refusals are counted by NAS, with -1 for none known, and taking them empties the count.
    EXPECT_EQ(cache.TakeFullDrops(), (std::map<std::int32_t, std::uint64_t>{{-1, 1}}));
    EXPECT_TRUE(cache.TakeFullDrops().empty());
}

// Past the bound on whole keys the oldest answered keys are kept compact, never forgotten inside
// their window: a copy of one is dropped, unanswered; requests in progress are never compacted.
TEST_F(ReplyCacheTest, KeysPastTheWholeBoundAreKeptCompact) {
    ReplyCacheLimits limits;
    limits.MaxEntries = 100;
    limits.MaxWholeEntries = 4;
    ReplyCache cache = Cache(limits);
    for (std::uint8_t id = 1; id <= 50; ++id) {
        ASSERT_EQ(cache.Admit(Key(id), V4(0x7F000001)).State, Seen::New);
        cache.Answered(Key(id), Bytes(20, id));
    }
    for (std::uint8_t id = 1; id <= 50; ++id) {
        SCOPED_TRACE(static_cast<int>(id));
        const auto copy = cache.Admit(Key(id), V4(0x7F000001));
        EXPECT_EQ(copy.State, Seen::Answered);
        EXPECT_EQ(copy.Reply, id > 46 ? Bytes(20, id) : Bytes());  // the newest four whole
    }
    EXPECT_EQ(cache.TakeCounters().Entries, 50u);
    // Four in progress fill the whole places: a fifth new request waits for one of them.
    for (std::uint8_t id = 101; id <= 104; ++id) EXPECT_EQ(cache.Admit(Key(id), V4(0x7F000001)).State, Seen::New);
    EXPECT_EQ(cache.Admit(Key(105), V4(0x7F000001)).State, Seen::ShareFull);
    for (std::uint8_t id = 101; id <= 104; ++id) cache.Answered(Key(id), Bytes(20, id));
    Pass(30);
    EXPECT_EQ(cache.Admit(Key(1), V4(0x7F000001)).State, Seen::New);
}

// One NAS at 20,000 requests a second for a minute, each answered: with the default limits no
// request is refused, every copy inside the window is known, and the keys held stay those of
// one window.
TEST_F(ReplyCacheTest, ABusyNasWithTheDefaultsHasNoneRefused) {
    ReplyCache cache = Cache();
    constexpr int PerSecond = 20000;
    constexpr int Seconds = 60;
    const auto key = [](int n) {
        RequestKey k = Key(static_cast<std::uint8_t>(n), static_cast<std::uint16_t>(1000 + n / 256 % 60000));
        k.Authenticator[0] = static_cast<std::uint8_t>(n >> 16);
        k.Authenticator[1] = static_cast<std::uint8_t>(n >> 24);
        k.Authenticator[2] = static_cast<std::uint8_t>(n >> 8);
        return k;
    };
    std::size_t refused = 0;
    for (int n = 0; n < PerSecond * Seconds; ++n) {
        if (n % (PerSecond / 1000) == 0) now_ += std::chrono::milliseconds(1);
        refused += cache.Admit(key(n), V4(0x7F000001)).State != Seen::New;
        cache.Answered(key(n), Bytes(20, 1));
    }
    EXPECT_EQ(refused, 0u);
    // Copies from 29 s ago and from the last moment are known, one from 31 s ago is not.
    EXPECT_EQ(cache.Admit(key(PerSecond * (Seconds - 29)), V4(0x7F000001)).State, Seen::Answered);
    EXPECT_EQ(cache.Admit(key(PerSecond * Seconds - 1), V4(0x7F000001)).State, Seen::Answered);
    EXPECT_EQ(cache.Admit(key(PerSecond * (Seconds - 31)), V4(0x7F000001)).State, Seen::New);
    EXPECT_LE(cache.TakeCounters().Entries, static_cast<std::size_t>(PerSecond * 30 + 2));
}

// At a reload the next cache holds what the last one answered, under the NAS sections' new
// numbers and within its own window; what was in progress, or a section gone, is left behind.
TEST_F(ReplyCacheTest, ATakeOverKeepsTheAnsweredUnderTheSectionsNewNumbers) {
    const auto keyOf = [](std::int32_t nas, std::uint8_t identifier) {
        RequestKey key = Key(identifier);
        key.Nas = nas;
        return key;
    };
    ReplyCache earlier = Cache();
    for (const auto& [nas, identifier] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{2, 3}, std::pair{-1, 4}}) {
        earlier.Admit(keyOf(nas, static_cast<std::uint8_t>(identifier)), V4(0x7F000001));
        earlier.Answered(keyOf(nas, static_cast<std::uint8_t>(identifier)), Bytes(20, static_cast<std::uint8_t>(identifier)));
    }
    earlier.Admit(keyOf(0, 5), V4(0x7F000001));  // in progress: no lane will answer it now
    Pass(20);
    ReplyCache next = Cache();
    next.TakeOver(earlier, {1, -1, 0});  // section 0 is 1 now, 1 is gone, 2 is 0
    const struct {
        const char* name;
        RequestKey key;
        Seen state;
        std::uint8_t reply;
    } cases[] = {
        {"section 0 under its new number", keyOf(1, 1), Seen::Answered, 1},
        {"section 2 under its new number", keyOf(0, 3), Seen::Answered, 3},
        {"no NAS section, as before", keyOf(-1, 4), Seen::Answered, 4},
        {"an old number means another section now", keyOf(0, 1), Seen::New, 0},
        {"a section gone", keyOf(1, 2), Seen::New, 0},
        {"in progress there", keyOf(0, 5), Seen::New, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto admission = next.Admit(c.key, V4(0x7F000001));
        EXPECT_EQ(admission.State, c.state);
        if (c.state == Seen::Answered) {
            EXPECT_EQ(admission.Reply, Bytes(20, c.reply));
        }
    }
    // The window goes on from when each was answered.
    Pass(10);
    EXPECT_EQ(next.Admit(keyOf(0, 3), V4(0x7F000001)).State, Seen::New);
}

TEST_F(ReplyCacheTest, ZeroSecondsIsNoCacheAtAll) {
    ReplyCacheLimits limits;
    limits.Keep = std::chrono::seconds(0);
    ReplyCache cache = Cache(limits);
    cache.Admit(Key(1), V4(0x7F000001));
    cache.Answered(Key(1), Bytes(20, 1));
    // Neither the answer nor the Admit just before leaves a trace: with a window of zero even a
    // request in progress is not recognised.
    EXPECT_EQ(cache.Admit(Key(1), V4(0x7F000001)).State, Seen::New);
    EXPECT_EQ(cache.Admit(Key(1), V4(0x7F000001)).State, Seen::New);
}

}  // namespace
}  // namespace rad
