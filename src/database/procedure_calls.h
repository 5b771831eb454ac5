// The two request procedures as one call each: their inputs and outputs, how a call runs on a
// query inside a transaction that the caller starts and ends, and one call as a group carries it.
#pragma once

#include <cstdint>
#include <string>

#include "database/fb_query.h"
#include "settings/settings.h"

namespace rad {

struct AccessInputs {
    std::string UserName;
    std::string UserPassword;
    std::string NasIpAddress;
    std::int32_t NasPort = -1;
    std::int32_t NasPortType = -1;
    std::int32_t ServiceType = -1;
    std::string CallingStationId;
    std::string CalledStationId;
    std::string InState;
    double H323SetupTime = 0;
    std::string H323RemoteAddress;
    std::string H323CallType;
    std::string H323ConfId;
    std::string H323CallOrigin;
    std::int32_t OpID = 0;
    std::int32_t ClientID = 0;
};

struct AccessOutputs {
    std::int32_t SessionId = 0;
    std::int32_t SessionTimeout = 0;
    std::string Status = "65535";
    std::string FramedIpAddress;
    std::string FramedIpNetmask;
    std::string OutState;
    std::int32_t TerminationAction = -1;
    std::int32_t AcctInterimInterval = -1;
};

struct AccountingInputs {
    std::int32_t AcctStatusType = -1;
    std::int32_t AcctDelayTime = -1;
    double AcctInputOctets = -1;  // the unsigned 32-bit counter; -1 when absent
    double AcctOutputOctets = -1;
    std::int32_t AcctSessionTime = -1;
    std::int32_t AcctTerminateCause = -1;
    std::string NasIpAddress;
    std::int32_t NasPort = -1;
    std::int32_t NasPortType = -1;
    std::string CallingStationId;
    std::string CalledStationId;
    double H323SetupTime = 0;
    double H323ConnectTime = 0;
    double H323DisconnectTime = 0;
    std::int32_t H323DisconnectCause = -1;
    std::string H323RemoteAddress;
    std::string H323CallType;
    std::string H323ConfId;
    std::string H323CallOrigin;
    std::string AcctSessionId;
    std::string FramedIpAddress;
    std::string SessionId;  // the Class the Access-Accept gave the NAS
};

struct AccountingOutputs {
    std::int32_t MaxAmount = 0;
    std::string Status = "65535";
};

struct NotifyInputs {
    std::int32_t KernId = 0;
    std::int32_t OpOldId = -1;
    std::int32_t OpNewId = -1;
    std::int32_t FlagsIn = 0;
    double NotifyTime = 0;
    std::int32_t AppType = 3;
    std::int32_t ClientId = 0;
};

// One request's call to its procedure, as the gateway runs it alone or within a group.
struct GatewayCall {
    const NasEntry* Nas = nullptr;
    // The address the request came from: its call's failures, which what it carried may cause,
    // are said as that sender's share of the log allows.
    std::uint32_t Sender = 0;
    bool Accounting = false;  // ACCOUNTING_REQUEST, else ACCESS_REQUEST
    AccessInputs AccessIn;
    AccessOutputs AccessOut;
    AccountingInputs AccountingIn;
    AccountingOutputs AccountingOut;
    bool Result = false;
    // Its transaction's outcome could not be learned before a stop: it may have committed, so
    // it gets no reply at all.
    bool Unanswered = false;

    const char* Procedure() const { return Accounting ? "ACCOUNTING_REQUEST" : "ACCESS_REQUEST"; }
};

// Put the statement into the query, set the inputs, execute, log the result line and read the
// outputs; the result is the procedure's decision. Raise what the layer raises; the outputs
// keep what they held when it struck.
bool RunAccessProcedure(FbQuery& q, const AccessInputs& in, AccessOutputs& out);
bool RunAccountingProcedure(FbQuery& q, const AccountingInputs& in, AccountingOutputs& out);
// The call's procedure, its outputs set to their initial values first.
bool RunProcedure(FbQuery& q, GatewayCall& call);

}  // namespace rad
