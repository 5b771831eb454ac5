// The one bounded queue between the receivers and the worker, with its rules as data. Access-
// Requests and Status-Servers are taken ahead of accounting, which a NAS keeps and sends again,
// yet accounting keeps moving: after AccessRun access datagrams taken while accounting waits, one
// accounting datagram is. Each kind has its own share of the bound, so an accounting burst never
// fills the room of Access-Requests. Within a kind the NAS with something queued share its room
// and are taken in turn, each in its own arrival order: a NAS over its share loses its own newest
// datagrams, and a flooding NAS delays another by one datagram a turn, not by its whole backlog.
// Not thread-safe: its owner keeps it behind a lock.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "common/route.h"
#include "radius/request_observer.h"

namespace rad {

// A datagram on its way from a receiver to the worker.
struct QueuedDatagram {
    std::vector<std::uint8_t> Data;
    rad::Route Route;  // the way its reply goes back
    std::uint32_t ReceiveTick = 0;
    std::int32_t QueuePosition = 0;  // datagrams queued ahead of it when it came
    std::int32_t NasIndex = -1;      // as the door found it
    std::shared_ptr<RequestNotes> Notes;  // a debug view's, for a request it shows; else null
};

// What one queued datagram costs beyond its bytes (the record, the allocation).
inline constexpr std::size_t QueuedDatagramOverhead = sizeof(QueuedDatagram) + 32;

struct SchedulerLimits {
    // Accounting's room.
    std::size_t Datagrams = 20000;
    std::size_t Bytes = 16 * 1024 * 1024;
    // Access-Requests' and Status-Servers' room beside it, in per cent of accounting's.
    std::size_t AccessPercent = 25;
    // Access datagrams taken in a row while accounting waits, before one accounting datagram.
    std::size_t AccessRun = 4;
};

class Scheduler {
  public:
    enum class Kind { Access, Accounting };
    static Kind KindOf(const QueuedDatagram& datagram);

    explicit Scheduler(SchedulerLimits limits = {});

    struct Admission {
        bool Queued = false;
        // Datagrams of a NAS over its share, dropped to make room for this one.
        std::vector<QueuedDatagram> Evicted;
    };
    // Queues the datagram (its QueuePosition set), making room by the share rules; a datagram
    // that finds no room is not queued. Every datagram dropped is counted by its NAS.
    Admission Push(QueuedDatagram datagram);
    // The next datagram by the rules; none when nothing is queued.
    std::optional<QueuedDatagram> Take();

    std::size_t Size() const { return kinds_[0].Count + kinds_[1].Count; }
    std::size_t Size(Kind kind) const { return kinds_[Index(kind)].Count; }
    // Dropped for want of room since the last call, by NAS (-1: a datagram no NAS answers to).
    std::map<std::int32_t, std::uint64_t> TakeDrops() { return std::exchange(drops_, {}); }
    const SchedulerLimits& Limits() const { return limits_; }

  private:
    struct KindQueue {
        std::size_t MaxCount = 0;
        std::size_t MaxBytes = 0;
        std::size_t Count = 0;
        std::size_t Bytes = 0;
        std::map<std::int32_t, std::deque<QueuedDatagram>> ByNas;
        std::deque<std::int32_t>
            Turns;  // the NAS with something queued, the next to be taken first
    };
    static std::size_t Index(Kind kind) { return kind == Kind::Access ? 0 : 1; }
    static std::size_t Cost(const QueuedDatagram& datagram) {
        return datagram.Data.size() + QueuedDatagramOverhead;
    }
    // The NAS with the most queued other than the arriving one, if it holds more than share.
    static std::optional<std::int32_t> OverShare(const KindQueue& queue, std::int32_t arriving,
                                                 std::size_t share);
    // The NAS's oldest or newest datagram, out of the queue; the NAS's entry goes with its last.
    static QueuedDatagram Remove(KindQueue& queue, std::int32_t nas, bool newest);

    SchedulerLimits limits_;
    std::array<KindQueue, 2> kinds_;
    std::size_t accessRun_ = 0;
    std::map<std::int32_t, std::uint64_t> drops_;
};

}  // namespace rad
