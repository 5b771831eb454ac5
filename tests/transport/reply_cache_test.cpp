#include "transport/reply_cache.h"

#include <gtest/gtest.h>

namespace rad {
namespace {

using Seen = ReplyCache::Seen;
using Bytes = std::vector<std::uint8_t>;

RequestKey Key(std::uint8_t identifier, std::uint16_t port = 1000) {
    RequestKey key;
    key.Address = 0x7F000001;
    key.Port = port;
    key.Endpoint = 1;
    key.Identifier = identifier;
    return key;
}

class ReplyCacheTest : public testing::Test {
protected:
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
    const platform::SocketAddress port1{0x0A000001, 1000};
    const platform::SocketAddress port2{0x0A000001, 2000};
    const platform::SocketAddress elsewhere{0x0A000002, 1000};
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
        const RequestKey a = RequestKey::Of(port1, 1, c.datagram, c.nas);
        const RequestKey b = RequestKey::Of(c.other, 1, c.datagram, c.nas);
        EXPECT_EQ(a == b, c.same);
        if (c.same) {
            EXPECT_EQ(RequestKeyHash{}(a), RequestKeyHash{}(b));
        }
    }
    // Another NAS, code or authenticator is another request.
    Bytes changed = access;
    changed[19] ^= 1;
    const RequestKey base = RequestKey::Of(port1, 1, access, 0);
    for (const RequestKey& other : {RequestKey::Of(port1, 1, access, 1), RequestKey::Of(port1, 1, accounting, 0),
                                    RequestKey::Of(port1, 1, changed, 0)}) {
        EXPECT_FALSE(base == other);
    }
}

TEST_F(ReplyCacheTest, NewInProgressAnsweredForgotten) {
    ReplyCache cache = Cache();
    EXPECT_EQ(cache.Admit(Key(1), 0x7F000001).State, Seen::New);
    EXPECT_EQ(cache.Admit(Key(1), 0x7F000001).State, Seen::InProgress);
    // Another source port, endpoint or authenticator is another request.
    EXPECT_EQ(cache.Admit(Key(1, 1001), 0x7F000001).State, Seen::New);
    cache.Answered(Key(1), Bytes{2, 1, 0, 20}, "10.0.0.5");
    const auto again = cache.Admit(Key(1), 0x7F000001);
    EXPECT_EQ(again.State, Seen::Answered);
    EXPECT_EQ(again.Reply, (Bytes{2, 1, 0, 20}));
    // No reply: nothing is kept, and the next copy is handled anew.
    cache.Forget(Key(1, 1001));
    EXPECT_EQ(cache.Admit(Key(1, 1001), 0x7F000001).State, Seen::New);
    const auto counts = cache.TakeCounters();
    EXPECT_EQ(counts.Hits, 1u);
    EXPECT_EQ(counts.InProgressDrops, 1u);
    EXPECT_EQ(counts.Entries, 2u);
    EXPECT_EQ(counts.HitsByNas, (std::map<std::string, std::uint64_t>{{"10.0.0.5", 1}}));
    EXPECT_EQ(counts.InProgressDropsBySource.Busiest(), "127.0.0.1: 1");
    EXPECT_EQ(cache.TakeCounters().Hits, 0u);
}

TEST_F(ReplyCacheTest, AnswersExpireAndAreEvictedForRoom) {
    ReplyCacheLimits limits;
    limits.MaxEntries = 3;
    ReplyCache cache = Cache(limits);
    cache.Admit(Key(1), 0x7F000001);
    cache.Answered(Key(1), Bytes(20, 1));
    Pass(29);
    EXPECT_EQ(cache.Admit(Key(1), 0x7F000001).State, Seen::Answered);
    Pass(1);
    EXPECT_EQ(cache.Admit(Key(1), 0x7F000001).State, Seen::New);  // thirty seconds on: gone
    cache.Forget(Key(1));

    // Full: the oldest answer makes room, counted as evicted.
    for (std::uint8_t id = 10; id < 13; ++id) {
        cache.Admit(Key(id), 0x7F000001);
        Pass(1);
        cache.Answered(Key(id), Bytes(20, id));
    }
    EXPECT_EQ(cache.Admit(Key(13), 0x7F000001).State, Seen::New);
    cache.Answered(Key(13), Bytes(20, 13));
    EXPECT_EQ(cache.Admit(Key(10), 0x7F000001).State, Seen::New);
    EXPECT_EQ(cache.Admit(Key(12), 0x7F000001).State, Seen::Answered);
    EXPECT_GE(cache.TakeCounters().Evictions, 1u);
}

TEST_F(ReplyCacheTest, FullOfRequestsInProgressLetsNewOnesThroughUntracked) {
    ReplyCacheLimits limits;
    limits.MaxEntries = 2;
    ReplyCache cache = Cache(limits);
    cache.Admit(Key(1), 0x7F000001);
    cache.Admit(Key(2), 0x7F000001);
    EXPECT_EQ(cache.Admit(Key(3), 0x7F000001).State, Seen::New);
    EXPECT_EQ(cache.Admit(Key(3), 0x7F000001).State, Seen::New);
    cache.Answered(Key(3), Bytes(20, 3));  // untracked: nothing to keep
    EXPECT_EQ(cache.TakeCounters().Entries, 2u);
}

TEST_F(ReplyCacheTest, ZeroSecondsIsNoCacheAtAll) {
    ReplyCacheLimits limits;
    limits.Keep = std::chrono::seconds(0);
    ReplyCache cache = Cache(limits);
    cache.Admit(Key(1), 0x7F000001);
    cache.Answered(Key(1), Bytes(20, 1));
    EXPECT_EQ(cache.Admit(Key(1), 0x7F000001).State, Seen::New);
    EXPECT_EQ(cache.Admit(Key(1), 0x7F000001).State, Seen::New);
}

}  // namespace
}  // namespace rad
