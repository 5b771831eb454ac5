// The analyser: the one worker that takes every queued datagram of both endpoints in order,
// parses it and hands it by its code to the request handlers, and between requests drives the
// application-running notification.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <semaphore>
#include <span>
#include <vector>

#include "platform/udp.h"
#include "radius/attributes.h"
#include "radius/md5.h"
#include "radius/packet.h"
#include "transport/worker_thread.h"

namespace rad {

class RadiusTransport;
class Analyser;

// A datagram on its way from a receiver to the analyser.
struct QueuedDatagram {
    std::vector<std::uint8_t> Data;
    std::uint16_t Size = 0;
    platform::SocketAddress Source;
    std::int32_t Endpoint = 0;
    std::uint32_t ReceiveTick = 0;
    std::int32_t QueuePosition = 0;
};

// What the analyser calls: the two request handlers and the notification steps.
class RequestDispatch {
public:
    virtual ~RequestDispatch() = default;
    virtual void HandleAccessRequest(Analyser& analyser) = 0;
    virtual void HandleAccountingRequest(Analyser& analyser) = 0;
    // At the start of every pass of the loop.
    virtual void NotificationStep(Analyser& analyser) = 0;
    // Once, after the loop has ended.
    virtual void FinalStep(Analyser& analyser) = 0;
};

// How long the analyser waits for a datagram before its loop passes again.
inline constexpr int AnalyserIdlePassMs = 250;
// How long the analyser looks for the next datagram, yielding, before it sleeps.
inline constexpr int AnalyserSpinMicroseconds = 100;

class Analyser : public WorkerThread {
public:
    Analyser(RadiusTransport& owner, RequestDispatch& dispatch);
    ~Analyser() override;

    // Called by the receivers: queues a copy of the datagram.
    void EnqueueDatagram(std::int32_t endpoint, std::span<const std::uint8_t> bytes, std::uint32_t receiveTick,
                         const platform::SocketAddress& source, std::uint16_t size);

    RadiusTransport& Owner() const { return owner_; }

    // The request being handled, and what handlers work with; analyser thread only.
    RadiusPacket Request;
    AttributeStore Attributes;
    Md5Context Md5;
    std::uint16_t DatagramLength = 0;
    platform::SocketAddress RequestSource;
    std::int32_t RequestEndpoint = 0;
    std::uint32_t ReceiveTick = 0;
    std::int32_t QueuePosition = 0;
    AuthenticatorBytes RequestAuthenticator{};
    std::uint8_t RequestIdentifier = 0;
    // A statistic, read without the lock.
    std::int32_t QueueLength() const { return queueLength_.load(std::memory_order_relaxed); }

protected:
    void Execute() override;

private:
    void HandleNextDatagram();
    // Takes one queued datagram's count; false when none came within the idle pass.
    bool WaitForDatagram();

    RadiusTransport& owner_;
    RequestDispatch& dispatch_;
    std::mutex queueLock_;
    std::deque<QueuedDatagram> queue_;
    std::counting_semaphore<> queueSemaphore_{0};
    std::atomic<std::int32_t> queueLength_{0};
    std::vector<std::uint8_t> workingBuffer_;
};

}  // namespace rad
