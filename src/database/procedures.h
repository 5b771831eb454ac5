// The billing database's three stored procedures: their inputs and outputs, their descriptions,
// and one request's call as the gateway runs it alone or within a group. A new procedure is its
// inputs and outputs here, its description in procedures.cpp, and the handler that calls it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "database/fb_query.h"
#include "database/procedure_description.h"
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

// The status a call's outputs keep when the database decided nothing: the call failed, or its
// commit did.
inline constexpr const char* NoDecisionStatus = "65535";

struct AccessOutputs {
    std::int32_t SessionId = 0;
    std::int32_t SessionTimeout = 0;
    std::string Status = NoDecisionStatus;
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
    std::string Status = NoDecisionStatus;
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

// The running notification's result is only traced.
struct NotifyOutputs {};

extern const Procedure<AccessInputs, AccessOutputs> AccessProcedure;
extern const Procedure<AccountingInputs, AccountingOutputs> AccountingProcedure;
extern const Procedure<NotifyInputs, NotifyOutputs> NotifyProcedure;
// The stored names of the procedures the server needs, for the settings check.
std::vector<const char*> RequiredProcedures();

// Where a call goes: its database section's place among them, the section's partition (its
// subscriber's), and how often its connection is opened anew, one attempt right after the other,
// when it is lost.
struct CallTarget {
    std::int32_t Section = 0;
    int ReconnectAttempts = 0;
    std::size_t Partition = 0;
};
inline CallTarget TargetOf(const NasEntry& nas) {
    return {nas.DBConnectionIndex, nas.ReconnectAttemptCount};
}

enum class RequestProcedure { Access, Accounting };

// One request's call to its procedure, as the gateway runs it alone or within a group.
struct GatewayCall {
    // The handler's: the gateway goes by Target.
    const NasEntry* Nas = nullptr;
    CallTarget Target;
    // The address the request came from: its call's failures, which what it carried may cause,
    // are said as that sender's share of the log allows.
    platform::IpAddress Sender;
    RequestProcedure Kind = RequestProcedure::Access;
    AccessInputs AccessIn;
    AccessOutputs AccessOut;
    AccountingInputs AccountingIn;
    AccountingOutputs AccountingOut;
    bool Result = false;
    // Its transaction's outcome could not be learned before a stop: it may have committed, so
    // it gets no reply at all.
    bool Unanswered = false;

    // The name the log gives its procedure.
    const char* Procedure() const;
    // Puts its outputs back to their initial values.
    void ResetOutputs();
};

// The call's procedure, its outputs set to their initial values first.
bool RunProcedure(FbQuery& q, GatewayCall& call);
// The call's result from a row its procedure returned elsewhere (within a group's statement), its
// outputs set to their initial values first.
bool ReadCallResult(const FbQuery& row, GatewayCall& call);

}  // namespace rad
