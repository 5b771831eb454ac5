/*
 * Keeps two bounded queues, access and accounting, each a set of per-NAS deques with a turn list.
 * Push picks the queue by the packet code and evicts or refuses until the datagram fits; Take
 * picks the kind, then the NAS whose turn it is. Both rely on Turns naming each NAS in ByNas
 * exactly once. Remove updates the counts and ByNas but not Turns, which its callers must mend.
 */
#include "scheduling/scheduler.h"

#include <algorithm>
#include <utility>

namespace rad {
namespace {

constexpr std::uint8_t AccountingRequestCode = 4;

}  // namespace

Scheduler::Kind Scheduler::KindOf(const QueuedDatagram& datagram) {
    // Whatever is not accounting is answered at once or dropped when taken: it goes first.
    return !datagram.Data.empty() && datagram.Data[0] == AccountingRequestCode ? Kind::Accounting : Kind::Access;
}

Scheduler::Scheduler(SchedulerLimits limits) : limits_(limits) {
    // Accounting keeps the whole bound it always had; access has a room of its own beside it.
    KindQueue& access = kinds_[Index(Kind::Access)];
    KindQueue& accounting = kinds_[Index(Kind::Accounting)];
    // A floor of one keeps the share division in Push meaningful under tiny limits. By default
    // access gets 20000 * 25 / 100 = 5000 datagrams.
    accounting.MaxCount = std::max<std::size_t>(1, limits.Datagrams);
    accounting.MaxBytes = std::max<std::size_t>(1, limits.Bytes);
    access.MaxCount = std::max<std::size_t>(1, limits.Datagrams * limits.AccessPercent / 100);
    access.MaxBytes = std::max<std::size_t>(1, limits.Bytes * limits.AccessPercent / 100);
}

std::optional<std::int32_t> Scheduler::OverShare(const KindQueue& queue, std::int32_t arriving, std::size_t share) {
    std::optional<std::int32_t> most;
    std::size_t mostCount = share;
    for (const auto& [nas, queued] : queue.ByNas) {
        // Strictly more than the best so far, so of equals the lowest NAS index is chosen.
        if (nas != arriving && queued.size() > mostCount) {
            most = nas;
            mostCount = queued.size();
        }
    }
    return most;
}

QueuedDatagram Scheduler::Remove(KindQueue& queue, std::int32_t nas, bool newest) {
    std::deque<QueuedDatagram>& own = queue.ByNas.at(nas);
    QueuedDatagram datagram = std::move(newest ? own.back() : own.front());
    if (newest) {
        own.pop_back();
    } else {
        own.pop_front();
    }
    queue.Bytes -= Cost(datagram);
    --queue.Count;
    // No empty deque may stay: ByNas.size() counts the NAS that share the room. The reference own
    // is dead after this.
    if (own.empty()) queue.ByNas.erase(nas);
    return datagram;
}

Scheduler::Admission Scheduler::Push(QueuedDatagram datagram) {
    Admission admission;
    KindQueue& queue = kinds_[Index(KindOf(datagram))];
    const std::int32_t nas = datagram.NasIndex;
    const std::size_t cost = Cost(datagram);
    // Repeats because one evicted datagram may free fewer bytes than this one costs. Each round
    // removes one or returns, so it ends.
    while (queue.Count + 1 > queue.MaxCount || queue.Bytes + cost > queue.MaxBytes) {
        // Full: the room is shared among the NAS that want it. One over its share gives up its
        // newest; the arriving NAS, at its share already, loses this one.
        const auto own = queue.ByNas.find(nas);
        const std::size_t mine = own == queue.ByNas.end() ? 0 : own->second.size();
        // The arriving NAS counts even with nothing queued, so the divisor is at least 1. With
        // room for 5000 and two others queued, a newcomer's share is 5000 / 3 = 1666.
        const std::size_t sharing = queue.ByNas.size() + (own == queue.ByNas.end() ? 1 : 0);
        const std::size_t share = queue.MaxCount / sharing;
        const auto victim = mine < share ? OverShare(queue, nas, share) : std::nullopt;
        if (!victim) {
            ++drops_[nas];
            return admission;
        }
        ++drops_[*victim];
        admission.Evicted.push_back(Remove(queue, *victim, true));
        if (!queue.ByNas.contains(*victim)) queue.Turns.erase(std::find(queue.Turns.begin(), queue.Turns.end(), *victim));
    }
    // Counts both kinds, after evictions and before this one is added.
    datagram.QueuePosition = static_cast<std::int32_t>(Size());
    auto [entry, first] = queue.ByNas.try_emplace(nas);
    if (first) queue.Turns.push_back(nas);
    entry->second.push_back(std::move(datagram));
    queue.Bytes += cost;
    ++queue.Count;
    admission.Queued = true;
    return admission;
}

std::optional<QueuedDatagram> Scheduler::Take() {
    const bool accessWaits = kinds_[Index(Kind::Access)].Count > 0;
    const bool accountingWaits = kinds_[Index(Kind::Accounting)].Count > 0;
    if (!accessWaits && !accountingWaits) return std::nullopt;
    // With AccessRun 4 and both kinds waiting, four access datagrams go, then one accounting. The
    // run starts again from 0 there, and also when access is taken while no accounting waits.
    const bool access = accessWaits && (!accountingWaits || accessRun_ < limits_.AccessRun);
    accessRun_ = access && accountingWaits ? accessRun_ + 1 : 0;
    KindQueue& queue = kinds_[Index(access ? Kind::Access : Kind::Accounting)];
    const std::int32_t nas = queue.Turns.front();
    queue.Turns.pop_front();
    QueuedDatagram next = Remove(queue, nas, false);
    if (queue.ByNas.contains(nas)) queue.Turns.push_back(nas);  // its next one waits for the others' turns
    return next;
}

}  // namespace rad
