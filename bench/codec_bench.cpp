// What the codec costs per request: MD5 of a typical signed buffer, and the whole decode of an
// accounting Stop from a voice gateway (parse, collection, every getter the handler asks).
#include <benchmark/benchmark.h>

#include "logging/process_log.h"
#include "radius/attributes.h"
#include "radius/authenticator.h"
#include "radius/h323_time.h"
#include "radius/packet_writer.h"

namespace {

using namespace rad;

void BM_Md5Digest60(benchmark::State& state) {
    std::uint8_t bytes[60] = {};
    Md5Context md5;
    for (auto _ : state) benchmark::DoNotOptimize(Md5Digest(md5, bytes));
    state.SetBytesProcessed(state.iterations() * 60);
}
BENCHMARK(BM_Md5Digest60);

std::vector<std::uint8_t> AccountingStop() {
    const std::string time = "*08:15:30.250 UTC Mon Dec 14 2026";
    PacketWriter w(CodeAccountingRequest, 3, {});
    w.AddInteger(AttrAcctStatusType, 2).AddInteger(AttrAcctDelayTime, 0)
        .AddInteger(AttrAcctInputOctets, 3000000000u).AddInteger(AttrAcctOutputOctets, 12345)
        .AddInteger(AttrAcctSessionTime, 60).AddInteger(AttrAcctTerminateCause, 1)
        .AddAddress(AttrNasIpAddress, "10.0.0.5").AddInteger(AttrNasPort, 7)
        .AddInteger(AttrNasPortType, 0).AddText(AttrCallingStationId, "4951234567")
        .AddText(AttrCalledStationId, "74957654321").AddText(AttrAcctSessionId, "00000001")
        .AddText(AttrClass, "12345")
        .AddVendor(9, 25, "h323-setup-time=" + time).AddVendor(9, 28, "h323-connect-time=" + time)
        .AddVendor(9, 29, "h323-disconnect-time=" + time).AddVendor(9, 30, "h323-disconnect-cause=10")
        .AddVendor(9, 23, "h323-remote-address=10.1.1.1").AddVendor(9, 1, "h323-conf-id=3C4D 1A2B 0000 1111")
        .AddVendor(9, 26, "h323-call-origin=answer").AddVendor(9, 27, "h323-call-type=VoIP");
    std::vector<std::uint8_t> packet = w.Take();
    Md5Context md5;
    SignAccountingRequest(md5, packet, "secret");
    return packet;
}

void BM_DecodeAccountingStop(benchmark::State& state) {
    LogLevels = ErrorsOnly;
    const auto packet = AccountingStop();
    RadiusPacket request;
    AttributeStore store;
    Md5Context md5;
    for (auto _ : state) {
        ParseRequest(packet, request);
        store.CollectAttributes(request, CollectMode::AccountingMode);
        benchmark::DoNotOptimize(VerifyAccountingRequest(md5, request, "secret"));
        for (auto code : {AttrAcctStatusType, AttrAcctDelayTime, AttrAcctInputOctets, AttrAcctOutputOctets,
                          AttrAcctSessionTime, AttrAcctTerminateCause, AttrNasPort, AttrNasPortType}) {
            benchmark::DoNotOptimize(store.GetAttrInteger(code));
        }
        for (auto code : {AttrCallingStationId, AttrCalledStationId, AttrAcctSessionId, AttrClass, AttrNasIdentifier}) {
            benchmark::DoNotOptimize(store.GetAttrString(code));
        }
        benchmark::DoNotOptimize(store.GetAttrAddress(AttrNasIpAddress));
        benchmark::DoNotOptimize(store.GetAttrAddress(AttrFramedIpAddress));
        for (const char* name : {"h323-setup-time", "h323-connect-time", "h323-disconnect-time"}) {
            benchmark::DoNotOptimize(ParseH323Time(store.GetCiscoValue(name)));
        }
        for (const char* name : {"h323-disconnect-cause", "h323-remote-address", "h323-call-type",
                                 "h323-conf-id", "h323-call-origin"}) {
            benchmark::DoNotOptimize(store.GetCiscoValue(name));
        }
        store.ClearAttributes();
    }
    state.counters["attributes"] = 21;
}
BENCHMARK(BM_DecodeAccountingStop);

}  // namespace
