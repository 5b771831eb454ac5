#include "transport/analyser.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

#include "logging/process_log.h"
#include "logging/win1251.h"
#include "transport/clock.h"

namespace rad {
namespace {

constexpr Win1251Text ParseFailed = u8"Ошибка при разборе пакета. ";

// Releases the request's attribute bytes and stored attributes however the dispatch ends.
class RequestCleanup {
public:
    explicit RequestCleanup(Analyser& analyser) : analyser_(analyser) {}
    ~RequestCleanup() {
        analyser_.Request.Attributes.clear();
        analyser_.Request.AttributesLength = 0;
        analyser_.Attributes.ClearAttributes();
    }

private:
    Analyser& analyser_;
};

}  // namespace

Analyser::Analyser(RadiusTransport& owner, RequestDispatch& dispatch)
    : owner_(owner), dispatch_(dispatch), workingBuffer_(MaxPacketBytes, 0) {}

Analyser::~Analyser() {
    Terminate();
    WaitFor();
    Attributes.ClearAttributes();
}

void Analyser::EnqueueDatagram(std::int32_t endpoint, std::span<const std::uint8_t> bytes,
                                     std::uint32_t receiveTick, const platform::SocketAddress& source,
                                     std::uint16_t size) {
    try {
        QueuedDatagram record;
        record.Data.assign(bytes.begin(), bytes.begin() + std::min<std::size_t>(size, bytes.size()));
        record.Size = static_cast<std::uint16_t>(record.Data.size());
        record.Source = source;
        record.Endpoint = endpoint;
        record.ReceiveTick = receiveTick;
        {
            std::lock_guard guard(queueLock_);
            record.QueuePosition = static_cast<std::int32_t>(queue_.size());
            queue_.push_back(std::move(record));
            queueLength_.store(static_cast<std::int32_t>(queue_.size()), std::memory_order_relaxed);
        }
        queueSemaphore_.release();
    } catch (...) {
        // Out of memory: this datagram is lost, the receiver goes on.
    }
}

void Analyser::HandleNextDatagram() {
    DequeueClock = MicrosecondClock();
    QueuedDatagram record;
    {
        std::lock_guard guard(queueLock_);
        if (queue_.empty()) return;
        record = std::move(queue_.front());
        queue_.pop_front();
        queueLength_.store(static_cast<std::int32_t>(queue_.size()), std::memory_order_relaxed);
    }
    RequestSource = record.Source;
    RequestEndpoint = record.Endpoint;
    ReceiveTick = record.ReceiveTick;
    QueuePosition = record.QueuePosition;
    DatagramLength = record.Size;
    if (record.Size >= HeaderBytes) {
        std::memcpy(RequestAuthenticator.data(), record.Data.data() + 4, RequestAuthenticator.size());
        RequestIdentifier = record.Data[1];
    }
    std::memcpy(workingBuffer_.data(), record.Data.data(), record.Size);
    record.Data = {};

    RequestCleanup cleanup(*this);
    if (!ParseRequest({workingBuffer_.data(), DatagramLength}, Request)) return;
    // By code alone, whichever endpoint received it.
    if (Request.Code == CodeAccessRequest) {
        dispatch_.HandleAccessRequest(*this);
    } else if (Request.Code == CodeAccountingRequest) {
        dispatch_.HandleAccountingRequest(*this);
    }
}

bool Analyser::WaitForDatagram() {
    // A busy NAS's next request tends to follow a reply within microseconds; looking for it a
    // short while before sleeping spares a wake-up, which costs tens of microseconds (more on a
    // virtual machine) and cools the caches the next database call needs.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(AnalyserSpinMicroseconds);
    do {
        if (queueSemaphore_.try_acquire()) return true;
        std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < until);
    return queueSemaphore_.try_acquire_for(std::chrono::milliseconds(AnalyserIdlePassMs));
}

void Analyser::Execute() {
    while (!Terminated()) {
        try {
            dispatch_.NotificationStep(*this);
            if (!WaitForDatagram()) continue;
            HandleNextDatagram();
        } catch (const std::exception& e) {
            WriteLog(ParseFailed.Str() + e.what(), LevelError);
        } catch (...) {
            WriteLog(ParseFailed.Str() + "unknown error", LevelError);
        }
    }
    try {
        dispatch_.FinalStep(*this);
    } catch (...) {
        // The thread ends all the same.
    }
}

}  // namespace rad
