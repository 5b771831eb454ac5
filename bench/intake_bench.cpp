// What the door costs per datagram: the source looked up among the NAS sections, the NAS-IP-Address
// (or NAS-IPv6-Address) and NAS-Identifier read from the datagram and the section chosen, for
// settings of 1 and of 1,000 NAS sections (the datagram's NAS the last of them), IPv4 and IPv6;
// and a stranger turned away.
#include <benchmark/benchmark.h>

#include "logging/process_log.h"
#include "radius/dictionary.h"
#include "radius/packet_writer.h"
#include "transport/intake.h"

namespace {

using namespace rad;

// The i-th NAS (from 1): 10.0.0.i, or 2001:db8::i.
platform::IpAddress NasAddress(int i, bool v6) {
    if (!v6) return platform::IpAddress::V4(0x0A000000u + static_cast<std::uint32_t>(i));
    platform::IpAddress::Octets octets{0x20, 0x01, 0x0d, 0xb8};
    octets[14] = static_cast<std::uint8_t>(i >> 8);
    octets[15] = static_cast<std::uint8_t>(i);
    return platform::IpAddress::V6(octets);
}

Settings ManyNas(int count, bool v6) {
    Settings settings;
    for (int i = 1; i <= count; ++i) {
        NasEntry nas;
        const platform::IpAddress address = NasAddress(i, v6);
        nas.NasIP = platform::AddressText(address);
        nas.NasIpv6 = v6 ? nas.NasIP : std::string();
        nas.Sources = {platform::IpPrefix::Of(address, 128)};
        nas.SharedSecret = "bench-secret";
        settings.Nas.push_back(nas);
    }
    return settings;
}

void Door(benchmark::State& state, bool v6) {
    LogLevels = ErrorsOnly;
    const Settings settings = ManyNas(static_cast<int>(state.range(0)), v6);
    SenderLines lines;
    Intake intake(settings, lines);
    const platform::SocketAddress source{NasAddress(static_cast<int>(state.range(0)), v6), 40000};
    PacketWriter writer(CodeAccessRequest, 1, {});
    writer.AddText(AttrUserName, "alice").Add(AttrUserPassword, std::vector<std::uint8_t>(16, 1));
    if (v6) {
        const auto& bytes = source.Address.Bytes();
        writer.Add(AttrNasIpv6Address, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    } else {
        writer.AddAddress(AttrNasIpAddress, settings.Nas.back().NasIP);
    }
    const auto datagram = writer.AddText(AttrCallingStationId, "4951234567").Take();
    for (auto _ : state) {
        benchmark::DoNotOptimize(intake.Admits(source, datagram));
        benchmark::DoNotOptimize(intake.NasOf(source, datagram));
    }
    if (intake.NasOf(source, datagram) != static_cast<std::int32_t>(settings.Nas.size()) - 1) {
        state.SkipWithError("the door chose another NAS");
    }
}

void BM_DoorKnownNas(benchmark::State& state) {
    Door(state, false);
}
BENCHMARK(BM_DoorKnownNas)->Arg(1)->Arg(1000);

void BM_DoorKnownNasIpv6(benchmark::State& state) {
    Door(state, true);
}
BENCHMARK(BM_DoorKnownNasIpv6)->Arg(1)->Arg(1000);

void BM_DoorStranger(benchmark::State& state) {
    LogLevels = 0;  // the limited line's cost is not the door's
    const Settings settings = ManyNas(1000, false);
    SenderLines lines;
    Intake intake(settings, lines);
    const platform::SocketAddress stranger{platform::IpAddress::V4(0xC0000207), 40000};
    const auto datagram = PacketWriter(CodeAccessRequest, 1, {}).AddText(AttrUserName, "x").Take();
    for (auto _ : state) benchmark::DoNotOptimize(intake.Admits(stranger, datagram));
}
BENCHMARK(BM_DoorStranger);

}  // namespace
