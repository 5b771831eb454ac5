// A request processor for the transport's tests: records what the lane hands on, answers
// every request, and can be told to hold the lane or to fail. It carries the settings of
// one NAS on 127.0.0.1, where the tests send from, and the limiter the transport writes through.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <span>
#include <stdexcept>
#include <vector>

#include "logging/sender_lines.h"
#include "radius/packet_writer.h"
#include "radius/request.h"
#include "settings/settings.h"

namespace rad::test {

using Bytes = std::vector<std::uint8_t>;

struct Handled {
    std::uint8_t Code;
    std::uint8_t Identifier;
    EndpointKind Endpoint;
};

inline Settings LoopbackSettings() {
    Settings settings;
    NasEntry nas;
    nas.Section = "NAS_LOCAL";
    nas.NasIP = "127.0.0.1";
    nas.Sources = {IpPrefix::Of(platform::IpAddress::V4(0x7F000001), 128)};
    nas.SharedSecret = "s3cret";
    settings.Nas = {nas};
    return settings;
}

class FakeProcessor : public RequestProcessor {
  public:
    const Settings settings = LoopbackSettings();
    SenderLines lines;

    std::vector<Outcome> HandleRequests(std::size_t, std::span<const Request> requests) override {
        std::vector<Outcome> outcomes;
        for (const Request& r : requests) outcomes.push_back(Handle(r));
        return outcomes;
    }
    bool NotificationStep(std::size_t) override {
        ++steps;
        return false;
    }
    void FinalStep(std::size_t) override { finalSteps = finalSteps + 1; }

    std::vector<Handled> Seen() {
        std::lock_guard guard(lock_);
        return seen_;
    }
    void Hold() {
        std::lock_guard guard(lock_);
        held_ = true;
    }
    void Release() {
        std::lock_guard guard(lock_);
        held_ = false;
        wake_.notify_all();
    }

    std::atomic<std::size_t> finished{0};  // handled to the end
    std::atomic<int> steps{0};
    std::atomic<int> finalSteps{0};
    // Every request came decoded, with its own attributes and nobody else's.
    std::atomic<bool> decodedAlone{true};
    std::uint8_t throwFor = 0;
    // A request of this identifier is recorded but gets no reply (committed, or not).
    std::uint8_t silentFor = 0;
    bool silentCommitted = false;

  private:
    Outcome Handle(const Request& r) {
        struct Done {
            std::atomic<std::size_t>& count;
            ~Done() { ++count; }
        } done{finished};
        // Every test packet carries User-Names only, which both modes keep.
        std::size_t carried = 0;
        for (AttributeCursor cursor(r.Packet.Attributes); cursor.Next();) ++carried;
        decodedAlone = decodedAlone && r.Attributes.Entries().size() == carried;
        {
            std::unique_lock guard(lock_);
            seen_.push_back({r.Packet.Code, r.Packet.Identifier, r.Route.Endpoint});
            wake_.wait_for(guard, std::chrono::seconds(5), [this] { return !held_; });
        }
        if (throwFor != 0 && r.Packet.Identifier == throwFor) throw std::runtime_error("boom");
        Outcome outcome;
        if (silentFor != 0 && r.Packet.Identifier == silentFor) {
            outcome.Committed = silentCommitted;
            return outcome;
        }
        outcome.Reply.emplace(static_cast<std::uint8_t>(r.Packet.Code + 1), r.Packet.Identifier,
                              AuthenticatorBytes{});
        return outcome;
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<Handled> seen_;
    bool held_ = false;
};

inline Bytes Packet(std::uint8_t code, std::uint8_t identifier) {
    return PacketWriter(code, identifier, {}).AddText(AttrUserName, "joe").Take();
}

}  // namespace rad::test
