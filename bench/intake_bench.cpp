// What the door costs per datagram: the source looked up among the NAS sections, the NAS-IP-Address
// and NAS-Identifier read from the datagram and the section chosen, for settings of 1 and of
// 1,000 NAS sections (the datagram's NAS the last of them); and a stranger turned away.
#include <benchmark/benchmark.h>

#include "logging/process_log.h"
#include "radius/dictionary.h"
#include "radius/packet_writer.h"
#include "transport/intake.h"

namespace {

using namespace rad;

Settings ManyNas(int count) {
    Settings settings;
    for (int i = 0; i < count; ++i) {
        NasEntry nas;
        const std::uint32_t address = 0x0A000000u + static_cast<std::uint32_t>(i) + 1;
        nas.NasIP = DottedAddress(address);
        nas.Sources = {SourcePrefix{address, 32}};
        nas.SharedSecret = "bench-secret";
        settings.Nas.push_back(nas);
    }
    return settings;
}

void BM_DoorKnownNas(benchmark::State& state) {
    LogLevels = ErrorsOnly;
    const Settings settings = ManyNas(static_cast<int>(state.range(0)));
    SenderLines lines;
    Intake intake(settings, lines);
    const platform::SocketAddress source{0x0A000000u + static_cast<std::uint32_t>(state.range(0)),
                                         40000};
    const auto datagram = PacketWriter(CodeAccessRequest, 1, {})
                              .AddText(AttrUserName, "alice")
                              .Add(AttrUserPassword, std::vector<std::uint8_t>(16, 1))
                              .AddAddress(AttrNasIpAddress, settings.Nas.back().NasIP)
                              .AddText(AttrCallingStationId, "4951234567")
                              .Take();
    for (auto _ : state) {
        benchmark::DoNotOptimize(intake.Admits(source, datagram));
        benchmark::DoNotOptimize(intake.NasOf(source, datagram));
    }
}
BENCHMARK(BM_DoorKnownNas)->Arg(1)->Arg(1000);

void BM_DoorStranger(benchmark::State& state) {
    LogLevels = 0;  // the limited line's cost is not the door's
    const Settings settings = ManyNas(1000);
    SenderLines lines;
    Intake intake(settings, lines);
    const platform::SocketAddress stranger{0xC0000207, 40000};
    const auto datagram = PacketWriter(CodeAccessRequest, 1, {}).AddText(AttrUserName, "x").Take();
    for (auto _ : state) benchmark::DoNotOptimize(intake.Admits(stranger, datagram));
}
BENCHMARK(BM_DoorStranger);

}  // namespace
