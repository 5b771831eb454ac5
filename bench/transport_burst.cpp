// A burst of 20,000 datagrams sent as fast as one client can to one port on loopback: how many
// reach the lane's queue, and in what time. Prints figures; asserts nothing.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "logging/process_log.h"
#include "platform/udp.h"
#include "radius/packet_writer.h"
#include "transport/radius_transport.h"

namespace {

using namespace rad;

class CountingProcessor : public RequestProcessor {
  public:
    // One NAS on loopback, where the burst comes from.
    CountingProcessor() {
        NasEntry nas;
        nas.NasIP = "127.0.0.1";
        nas.Sources = {IpPrefix::Of(platform::IpAddress::V4(0x7F000001), 128)};
        nas.SharedSecret = "burst-secret";
        settings.Nas = {nas};
    }
    std::vector<Outcome> HandleRequests(std::size_t, std::span<const Request> requests) override {
        handled += static_cast<int>(requests.size());
        return std::vector<Outcome>(requests.size());
    }
    bool NotificationStep(std::size_t) override { return false; }
    void FinalStep(std::size_t) override {}
    std::atomic<int> handled{0};
    Settings settings;
    SenderLines lines;
};

}  // namespace

int main(int argc, char** argv) {
    const int total = argc > 1 ? std::atoi(argv[1]) : 20000;
    LogLevels = ErrorsOnly;
    CountingProcessor processor;
    RadiusTransport transport(processor.settings, processor.lines, processor);
    if (transport.BindAccounting(0, "127.0.0.1") != 0) return 1;
    const std::uint16_t port = transport.Listener(EndpointKind::Accounting).LocalAddress().Port;

    platform::NetworkLibrary network;
    platform::UdpSocket client;
    client.Open();
    client.Bind({platform::IpAddress::V4(0x7F000001), 0});
    const auto packet = PacketWriter(CodeAccountingRequest, 1, {})
                            .AddInteger(AttrAcctStatusType, 2)
                            .AddText(AttrAcctSessionId, "burst-0001")
                            .AddAddress(AttrNasIpAddress, "127.0.0.1")
                            .Take();
    const auto start = std::chrono::steady_clock::now();
    int sent = 0;
    for (int i = 0; i < total; ++i) {
        // The client's own buffer may be full for a moment: try again rather than count it sent.
        for (int attempt = 0;
             attempt < 1000 && !client.SendTo(packet, {platform::IpAddress::V4(0x7F000001), port});
             ++attempt) {
            std::this_thread::yield();
        }
        ++sent;
    }
    const auto sentAt = std::chrono::steady_clock::now();
    // Wait until nothing more arrives for half a second, 30 s at most.
    int last = -1;
    auto quietSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        const int now = processor.handled.load();
        if (now == sent) break;
        if (now != last) {
            last = now;
            quietSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - quietSince > std::chrono::milliseconds(500)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto doneAt = std::chrono::steady_clock::now();
    const auto ms = [&](auto t) {
        return std::chrono::duration<double, std::milli>(t - start).count();
    };
    std::printf("burst of %d datagrams to one port on loopback\n", sent);
    std::printf("  sent in          %8.1f ms\n", ms(sentAt));
    std::printf("  reached queue    %8d (%.2f%%)\n", processor.handled.load(),
                100.0 * processor.handled.load() / sent);
    std::printf("  all handled by   %8.1f ms\n", ms(doneAt));
    return 0;
}
