// The inputs the server passes the procedures for the load generator's calls, for the tools that
// call the procedures without it: each call a new one, spread over the bench subscribers.
#pragma once

#include <cstdint>
#include <string>

#include "database/procedures.h"

namespace bench {

// The load generator's H323-Setup-Time: 2026-12-14 08:15:30.250.
inline constexpr double SetupTime = 46370.34410011574;

// The n-th Access-Request's, for subscriber bench(1 + n mod subscribers).
inline rad::AccessInputs AccessCall(std::uint64_t n, std::uint64_t subscribers) {
    rad::AccessInputs in;
    in.UserName = "bench" + std::to_string(1 + n % subscribers);
    in.UserPassword = "pw";
    in.NasIpAddress = "127.0.0.1";
    in.NasPort = 0;
    in.NasPortType = 0;
    in.ServiceType = 1;
    in.CallingStationId = "4951234567";
    in.CalledStationId = "74957654321";
    in.H323SetupTime = SetupTime;
    in.H323RemoteAddress = "10.1.1.1";
    in.H323CallType = "VoIP";
    in.H323ConfId = "3C4D1A2B " + std::to_string(n + 1);
    in.H323CallOrigin = "answer";
    return in;
}

// The n-th Accounting-Request's: a Start, then its session's Stop. Runs on one database need
// their own session prefix: a session recorded before is a retransmission to the procedure.
inline rad::AccountingInputs AccountingCall(std::uint64_t n, const std::string& sessionPrefix) {
    rad::AccountingInputs in;
    const bool stop = n % 2 == 1;
    in.AcctStatusType = stop ? 2 : 1;
    in.AcctDelayTime = 0;
    in.NasIpAddress = "127.0.0.1";
    in.NasPort = 0;
    in.NasPortType = 0;
    in.CallingStationId = "4951234567";
    in.CalledStationId = "74957654321";
    in.AcctSessionId = sessionPrefix + std::to_string(n / 2);
    in.H323SetupTime = SetupTime;
    in.H323RemoteAddress = "10.1.1.1";
    in.H323CallType = "VoIP";
    in.H323ConfId = "3C4D1A2B " + in.AcctSessionId;
    in.H323CallOrigin = "answer";
    if (stop) {
        in.AcctSessionTime = 61;
        in.AcctInputOctets = 3000000000.0;
        in.AcctOutputOctets = 12345;
        in.AcctTerminateCause = 1;
        in.H323ConnectTime = SetupTime + 5.0 / 86400;
        in.H323DisconnectTime = SetupTime + 66.0 / 86400;
        in.H323DisconnectCause = 16;
    }
    return in;
}

}  // namespace bench
