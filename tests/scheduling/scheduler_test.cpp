// The queue's rules on the queue alone: which kind goes first and how accounting keeps moving,
// each kind's share of the bound, the share of each NAS, and the order within a NAS.
#include "scheduling/scheduler.h"

#include <gtest/gtest.h>

#include <string>

namespace rad {
namespace {

constexpr std::uint8_t Access = 1;
constexpr std::uint8_t Accounting = 4;
constexpr std::uint8_t StatusServer = 12;

QueuedDatagram Datagram(std::uint8_t code, std::int32_t nas, std::uint8_t identifier) {
    QueuedDatagram d;
    d.Data = {code, identifier, 0, 20};
    d.NasIndex = nas;
    return d;
}

// "code:nas:identifier" of everything taken, in order.
std::string Drain(Scheduler& scheduler) {
    std::string taken;
    while (auto d = scheduler.Take()) {
        taken += (taken.empty() ? "" : " ") + std::to_string(d->Data[0]) + ":" + std::to_string(d->NasIndex) + ":" +
                 std::to_string(d->Data[1]);
    }
    return taken;
}

TEST(SchedulerTest, WhatIsTakenWhen) {
    struct Case {
        const char* name;
        std::vector<QueuedDatagram> queued;
        std::string taken;
    };
    const auto d = Datagram;
    const Case cases[] = {
        {"one kind, one NAS: arrival order", {d(Accounting, 0, 1), d(Accounting, 0, 2), d(Accounting, 0, 3)},
         "4:0:1 4:0:2 4:0:3"},
        {"access and Status-Server ahead of accounting",
         {d(Accounting, 0, 1), d(Access, 0, 2), d(Accounting, 0, 3), d(StatusServer, 0, 4)},
         "1:0:2 12:0:4 4:0:1 4:0:3"},
        {"accounting keeps moving: one after every four access",
         {d(Accounting, 0, 1), d(Accounting, 0, 2), d(Access, 0, 3), d(Access, 0, 4), d(Access, 0, 5), d(Access, 0, 6),
          d(Access, 0, 7), d(Access, 0, 8)},
         "1:0:3 1:0:4 1:0:5 1:0:6 4:0:1 1:0:7 1:0:8 4:0:2"},
        {"the NAS of a kind in turn, each in its own order",
         {d(Accounting, 0, 1), d(Accounting, 0, 2), d(Accounting, 0, 3), d(Accounting, 1, 4), d(Accounting, 2, 5),
          d(Accounting, 1, 6)},
         "4:0:1 4:1:4 4:2:5 4:0:2 4:1:6 4:0:3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scheduler scheduler;
        for (const auto& datagram : c.queued) EXPECT_TRUE(scheduler.Push(datagram).Queued);
        EXPECT_EQ(Drain(scheduler), c.taken);
        EXPECT_EQ(scheduler.Size(), 0u);
    }
}

TEST(SchedulerTest, AQueuedDatagramKnowsHowManyWereAheadOfIt) {
    Scheduler scheduler;
    scheduler.Push(Datagram(Accounting, 0, 1));
    scheduler.Push(Datagram(Access, 1, 2));
    scheduler.Push(Datagram(Accounting, 0, 3));
    EXPECT_EQ(scheduler.Take()->QueuePosition, 1);  // the Access-Request, taken first
    EXPECT_EQ(scheduler.Take()->QueuePosition, 0);
    EXPECT_EQ(scheduler.Take()->QueuePosition, 2);
}

// Room for 16 accounting datagrams and 4 access ones beside them: an accounting burst cannot
// take the access room; a NAS over its share loses its own newest datagrams, and a NAS under it
// keeps its room.
TEST(SchedulerTest, EachKindAndEachNasHasItsShare) {
    SchedulerLimits limits;
    limits.Datagrams = 16;
    limits.AccessPercent = 25;
    Scheduler scheduler(limits);
    for (std::uint8_t id = 1; id <= 30; ++id) scheduler.Push(Datagram(Accounting, 0, id));
    EXPECT_EQ(scheduler.Size(Scheduler::Kind::Accounting), 16u);
    for (std::uint8_t id = 1; id <= 4; ++id) EXPECT_TRUE(scheduler.Push(Datagram(Access, 0, id)).Queued);
    EXPECT_FALSE(scheduler.Push(Datagram(Access, 0, 5)).Queued);
    EXPECT_EQ(scheduler.TakeDrops(), (std::map<std::int32_t, std::uint64_t>{{0, 15}}));

    // A second NAS arrives at a full accounting queue: it takes room from the flooding one, whose
    // newest go, up to half each.
    for (std::uint8_t id = 1; id <= 10; ++id) {
        const Scheduler::Admission admission = scheduler.Push(Datagram(Accounting, 1, id));
        EXPECT_EQ(admission.Queued, id <= 8) << int(id);
        if (id <= 8) {
            ASSERT_EQ(admission.Evicted.size(), 1u);
            EXPECT_EQ(admission.Evicted[0].NasIndex, 0);
            EXPECT_EQ(admission.Evicted[0].Data[1], 17 - id);  // the newest of NAS 0
        }
    }
    EXPECT_EQ(scheduler.TakeDrops(), (std::map<std::int32_t, std::uint64_t>{{0, 8}, {1, 2}}));
    // NAS 0 kept its oldest eight, in order.
    std::string zero;
    while (auto d = scheduler.Take()) {
        if (d->Data[0] == Accounting && d->NasIndex == 0) zero += std::to_string(d->Data[1]) + " ";
    }
    EXPECT_EQ(zero, "1 2 3 4 5 6 7 8 ");
}

TEST(SchedulerTest, TheByteBoundCountsToo) {
    SchedulerLimits limits;
    limits.Datagrams = 1000;
    limits.Bytes = 4 * (4 + QueuedDatagramOverhead);  // four accounting datagrams, one access
    Scheduler scheduler(limits);
    for (std::uint8_t id = 1; id <= 6; ++id) scheduler.Push(Datagram(Accounting, 0, id));
    EXPECT_EQ(scheduler.Size(Scheduler::Kind::Accounting), 4u);
    EXPECT_TRUE(scheduler.Push(Datagram(Access, 0, 9)).Queued);
    EXPECT_FALSE(scheduler.Push(Datagram(Access, 0, 10)).Queued);
}

}  // namespace
}  // namespace rad
