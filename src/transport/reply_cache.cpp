#include "transport/reply_cache.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

namespace rad {

RequestKey RequestKey::Of(const Route& route, std::span<const std::uint8_t> datagram, std::int32_t nas) {
    RequestKey key;
    key.Nas = nas;
    if (datagram.size() >= HeaderBytes) {
        key.Code = datagram[0];
        key.Identifier = datagram[1];
        std::memcpy(key.Authenticator.data(), datagram.data() + 4, key.Authenticator.size());
    }
    // Accounting keeps its sender in the key: its authenticator binds the content already.
    if (nas < 0 || key.Code != CodeAccessRequest) {
        key.Address = route.Source.Address;
        key.Endpoint = route.Endpoint;
        // A connection's port is its own: a NAS sends a request again on a new connection, and it
        // is the same request.
        if (route.Endpoint != EndpointKind::Tls || nas < 0) key.Port = route.Source.Port;
    }
    return key;
}

std::size_t RequestKeyHash::operator()(const RequestKey& key) const noexcept {
    // The fields packed without padding, so equal keys hash alike.
    std::array<char, sizeof key.Nas + sizeof key.Address + sizeof key.Port + sizeof key.Endpoint +
                         sizeof key.Code + sizeof key.Identifier +
                         std::tuple_size_v<AuthenticatorBytes>>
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

ReplyCache::ReplyCache(ReplyCacheLimits limits, Clock now)
    : limits_(limits), now_(std::move(now)) {}

ReplyCache::Entry* ReplyCache::Current(Share& share, const Answer& answer) {
    const auto entry = share.Entries.find(answer.second);
    // An entry answered again later, or gone already, has a newer place or none.
    if (entry == share.Entries.end() || !entry->second.Answered ||
        entry->second.AnsweredAt != answer.first) {
        return nullptr;
    }
    return &entry->second;
}

ReplyCache::Fingerprint ReplyCache::FingerprintOf(const RequestKey& key) {
    RequestKey anyNas = key;
    anyNas.Nas = 0;
    return static_cast<Fingerprint>(RequestKeyHash{}(anyNas));
}

void ReplyCache::Expire(Share& share, std::chrono::steady_clock::time_point now) const {
    while (!share.Order.empty() && now - share.Order.front().first >= limits_.Keep) {
        const Answer oldest = share.Order.front();
        share.Order.pop_front();
        if (Entry* entry = Current(share, oldest)) {
            share.Bytes -= entry->Reply.size();
            share.Entries.erase(oldest.second);
        }
    }
    while (!share.CompactOrder.empty() && now - share.CompactOrder.front().first >= limits_.Keep) {
        share.Compact.erase(share.CompactOrder.front().second);
        share.CompactOrder.pop_front();
    }
}

void ReplyCache::CompactOldest(Share& share, Counters& counts, std::size_t room) const {
    while ((share.Bytes > limits_.MaxBytes || share.Entries.size() + room > limits_.MaxWholeEntries) &&
           !share.Order.empty()) {
        const Answer oldest = share.Order.front();
        share.Order.pop_front();
        Entry* entry = Current(share, oldest);
        if (entry == nullptr) continue;
        if (!entry->Reply.empty()) ++counts.Evictions;
        share.Bytes -= entry->Reply.size();
        share.Compact.insert(FingerprintOf(oldest.second));
        share.CompactOrder.emplace_back(oldest.first, FingerprintOf(oldest.second));
        share.Entries.erase(oldest.second);
    }
}

ReplyCache::Admission ReplyCache::Admit(const RequestKey& key, const platform::IpAddress& sender) {
    Admission admission;
    if (limits_.Keep.count() <= 0) return admission;
    const auto now = now_();
    auto state = state_.Lock();
    Share& share = state->Shares[key.Nas];
    Expire(share, now);
    const auto found = share.Entries.find(key);
    if (found != share.Entries.end()) {
        if (!found->second.Answered) {
            ++state->Counts.InProgressDrops;
            state->Counts.InProgressDropsBySource.Add(sender);
            admission.State = Seen::InProgress;
        } else if (found->second.Reply.empty()) {
            ++state->Counts.UnansweredCopies;
            admission.State = Seen::Answered;
        } else {
            ++state->Counts.Hits;
            ++state->Counts.HitsByNas[share.Nas];
            admission.State = Seen::Answered;
            admission.Reply = found->second.Reply;
        }
        return admission;
    }
    if (share.Compact.contains(FingerprintOf(key))) {
        ++state->Counts.UnansweredCopies;
        admission.State = Seen::Answered;
        return admission;
    }
    // Whole keys past their bound go compact; only requests in progress hold a place for good.
    CompactOldest(share, state->Counts, 1);
    if (share.Keys() >= limits_.MaxEntries || share.Entries.size() >= limits_.MaxWholeEntries) {
        ++state->FullDrops[key.Nas];
        admission.State = Seen::ShareFull;
        return admission;
    }
    share.Entries.emplace(key, Entry());
    return admission;
}

void ReplyCache::Answered(const RequestKey& key, std::span<const std::uint8_t> reply,
                          std::string_view nas) {
    if (limits_.Keep.count() <= 0) return;
    const auto now = now_();
    auto state = state_.Lock();
    const auto shareOf = state->Shares.find(key.Nas);
    if (shareOf == state->Shares.end()) return;
    Share& share = shareOf->second;
    const auto found = share.Entries.find(key);
    if (found == share.Entries.end()) return;
    Entry& entry = found->second;
    share.Bytes -= entry.Reply.size();
    entry.Reply.assign(reply.begin(), reply.end());
    share.Bytes += entry.Reply.size();
    entry.Answered = true;
    entry.AnsweredAt = now;
    if (share.Nas.empty()) share.Nas = nas;
    share.Order.emplace_back(now, key);
    Expire(share, now);
    CompactOldest(share, state->Counts, 0);
}

void ReplyCache::Forget(const RequestKey& key) {
    if (limits_.Keep.count() <= 0) return;
    auto state = state_.Lock();
    const auto shareOf = state->Shares.find(key.Nas);
    if (shareOf == state->Shares.end()) return;
    Share& share = shareOf->second;
    const auto found = share.Entries.find(key);
    if (found != share.Entries.end() && !found->second.Answered) share.Entries.erase(found);
}

void ReplyCache::TakeOver(ReplyCache& earlier, const std::vector<std::int32_t>& renumbered) {
    if (limits_.Keep.count() <= 0) return;
    const auto now = now_();
    auto from = earlier.state_.Lock();
    auto state = state_.Lock();
    const auto renumber = [&](std::int32_t nas) -> std::optional<std::int32_t> {
        if (nas < 0) return nas;  // the share of datagrams no NAS section answers to
        if (static_cast<std::size_t>(nas) >= renumbered.size() || renumbered[static_cast<std::size_t>(nas)] < 0) {
            return std::nullopt;
        }
        return renumbered[static_cast<std::size_t>(nas)];
    };
    for (auto& [nas, old] : from->Shares) {
        const auto now_nas = renumber(nas);
        if (!now_nas) continue;
        const auto moved = [&](RequestKey key) {
            key.Nas = *now_nas;
            return key;
        };
        Share& share = state->Shares[*now_nas];
        share.Nas = old.Nas;
        for (auto& [key, entry] : old.Entries) {
            if (!entry.Answered) continue;
            share.Bytes += entry.Reply.size();
            share.Entries.emplace(moved(key), std::move(entry));
        }
        for (const Answer& answer : old.Order) share.Order.emplace_back(answer.first, moved(answer.second));
        share.Compact.merge(old.Compact);
        share.CompactOrder.insert(share.CompactOrder.end(), old.CompactOrder.begin(), old.CompactOrder.end());
        Expire(share, now);
        CompactOldest(share, state->Counts, 0);
    }
    from->Shares.clear();
}

ReplyCache::Counters ReplyCache::TakeCounters() {
    const auto now = now_();
    auto state = state_.Lock();
    Counters counts = state->Counts;
    counts.Entries = 0;
    for (auto& [nas, share] : state->Shares) {
        Expire(share, now);
        counts.Entries += share.Keys();
    }
    state->Counts = Counters();
    return counts;
}

std::map<std::int32_t, std::uint64_t> ReplyCache::TakeFullDrops() {
    return std::exchange(state_.Lock()->FullDrops, {});
}

}  // namespace rad
