// The database gateway: one Firebird connection per configured database section, and the three
// stored-procedure calls through which the billing database decides and records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/fb_client.h"
#include "database/fb_database.h"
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

// How often one request call may run again after its connection was lost and reopened.
inline constexpr int MaxCallRepetitions = 3;

class BillingGateway {
public:
    BillingGateway();
    ~BillingGateway();
    BillingGateway(const BillingGateway&) = delete;
    BillingGateway& operator=(const BillingGateway&) = delete;

    // Appends a connection entry and tries to open it; never raises, logs what failed.
    void AddConnection(const ParameterList& parameters);
    void CloseConnections();
    std::size_t ConnectionCount() const { return connections_.size(); }
    bool Connected(std::size_t index) const;

    // Both never raise: every failure is logged and gives false.
    bool AccessRequest(const NasEntry& nas, const AccessInputs& in, AccessOutputs& out);
    bool AccountingRequest(const NasEntry& nas, const AccountingInputs& in, AccountingOutputs& out);
    // Every connection entry in turn; a database error of one is logged and the next follows,
    // any other error escapes.
    void ApplicationRunningNotify(const NotifyInputs& in);

private:
    struct Connection;
    template <typename Body>
    bool RunRequestCall(const char* procedure, const NasEntry& nas, Body&& body);
    void RecoverConnection(Connection& connection, const NasEntry& nas);

    std::unique_ptr<FbClient> client_;
    std::string clientError_;
    std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace rad
