#include "transport/reply_cache.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace rad {

RequestKey RequestKey::Of(const platform::SocketAddress& source, std::int32_t endpoint,
                          std::span<const std::uint8_t> datagram, std::int32_t nas) {
    RequestKey key;
    key.Nas = nas;
    if (datagram.size() >= HeaderBytes) {
        key.Code = datagram[0];
        key.Identifier = datagram[1];
        std::memcpy(key.Authenticator.data(), datagram.data() + 4, key.Authenticator.size());
    }
    // Accounting keeps its sender in the key: its authenticator binds the content already.
    if (nas < 0 || key.Code != CodeAccessRequest) {
        key.Address = source.Address;
        key.Port = source.Port;
        key.Endpoint = endpoint;
    }
    return key;
}

std::size_t RequestKeyHash::operator()(const RequestKey& key) const noexcept {
    // The fields packed without padding, so equal keys hash alike.
    std::array<char, sizeof key.Nas + sizeof key.Address + sizeof key.Port + sizeof key.Endpoint + sizeof key.Code +
                         sizeof key.Identifier + std::tuple_size_v<AuthenticatorBytes>>
        bytes{};
    char* at = bytes.data();
    const auto put = [&at](const auto& field) {
        std::memcpy(at, &field, sizeof field);
        at += sizeof field;
    };
    put(key.Nas);
    put(key.Address);
    put(key.Port);
    put(key.Endpoint);
    put(key.Code);
    put(key.Identifier);
    std::memcpy(at, key.Authenticator.data(), key.Authenticator.size());
    return std::hash<std::string_view>{}(std::string_view(bytes.data(), bytes.size()));
}

ReplyCache::ReplyCache(ReplyCacheLimits limits, Clock now) : limits_(limits), now_(std::move(now)) {}

void ReplyCache::Erase(State& state, EntryMap::iterator entry) {
    state.Bytes -= entry->second.Reply.size();
    state.Entries.erase(entry);
}

bool ReplyCache::EvictOldest(State& state, std::chrono::steady_clock::time_point now) const {
    while (!state.Order.empty()) {
        const auto [answeredAt, key] = state.Order.front();
        state.Order.pop_front();
        const auto entry = state.Entries.find(key);
        // An entry answered again later, or gone already, has a newer place or none.
        if (entry == state.Entries.end() || !entry->second.Answered || entry->second.AnsweredAt != answeredAt) continue;
        if (now - answeredAt < limits_.Keep) ++state.Counts.Evictions;
        Erase(state, entry);
        return true;
    }
    return false;
}

void ReplyCache::Expire(State& state, std::chrono::steady_clock::time_point now) const {
    while (!state.Order.empty()) {
        const bool over = state.Entries.size() > limits_.MaxEntries || state.Bytes > limits_.MaxBytes;
        if (now - state.Order.front().first < limits_.Keep && !over) break;
        if (!EvictOldest(state, now)) break;
    }
}

ReplyCache::Admission ReplyCache::Admit(const RequestKey& key, std::uint32_t sender) {
    Admission admission;
    if (limits_.Keep.count() <= 0) return admission;
    const auto now = now_();
    auto state = state_.Lock();
    Expire(*state, now);
    const auto found = state->Entries.find(key);
    if (found != state->Entries.end()) {
        if (found->second.Answered) {
            ++state->Counts.Hits;
            ++state->Counts.HitsByNas[found->second.Nas];
            admission.State = Seen::Answered;
            admission.Reply = found->second.Reply;
        } else {
            ++state->Counts.InProgressDrops;
            state->Counts.InProgressDropsBySource.Add(sender);
            admission.State = Seen::InProgress;
        }
        return admission;
    }
    // Full: the oldest answer makes room; full of requests in progress, this one goes untracked
    // rather than unanswered.
    while (state->Entries.size() >= limits_.MaxEntries && EvictOldest(*state, now)) {
    }
    if (state->Entries.size() < limits_.MaxEntries) state->Entries.emplace(key, Entry());
    return admission;
}

void ReplyCache::Answered(const RequestKey& key, std::span<const std::uint8_t> reply, std::string_view nas) {
    if (limits_.Keep.count() <= 0) return;
    const auto now = now_();
    auto state = state_.Lock();
    const auto found = state->Entries.find(key);
    if (found == state->Entries.end()) return;
    Entry& entry = found->second;
    state->Bytes -= entry.Reply.size();
    entry.Reply.assign(reply.begin(), reply.end());
    state->Bytes += entry.Reply.size();
    entry.Answered = true;
    entry.AnsweredAt = now;
    entry.Nas = nas;
    state->Order.emplace_back(now, key);
    Expire(*state, now);
}

void ReplyCache::Forget(const RequestKey& key) {
    if (limits_.Keep.count() <= 0) return;
    auto state = state_.Lock();
    const auto found = state->Entries.find(key);
    if (found != state->Entries.end() && !found->second.Answered) Erase(*state, found);
}

ReplyCache::Counters ReplyCache::TakeCounters() {
    auto state = state_.Lock();
    Counters counts = state->Counts;
    counts.Entries = state->Entries.size();
    state->Counts = Counters();
    return counts;
}

}  // namespace rad
