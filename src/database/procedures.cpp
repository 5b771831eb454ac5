#include "database/procedures.h"

#include <charconv>
#include <utility>

namespace rad {
namespace {

// A decimal integer, or -1 for a text that is none.
std::int32_t StatusNumber(const std::string& text) {
    std::int32_t value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : -1;
}

using AccessParameter = ProcedureParameter<AccessInputs>;
constexpr AccessParameter AccessParameters[] = {
    {"USER_NAME", &AccessInputs::UserName},
    {"USER_PASSWORD", &AccessInputs::UserPassword},
    {"NAS_IP_ADDRESS", &AccessInputs::NasIpAddress},
    {"NAS_PORT", &AccessInputs::NasPort},
    {"NAS_PORT_TYPE", &AccessInputs::NasPortType},
    {"SERVICE_TYPE", &AccessInputs::ServiceType},
    {"CALLING_STATION_ID", &AccessInputs::CallingStationId},
    {"CALLED_STATION_ID", &AccessInputs::CalledStationId},
    {"IN_STATE", &AccessInputs::InState},
    {"H323_SETUP_TIME", &AccessInputs::H323SetupTime, true},
    {"H323_REMOTE_ADDRESS", &AccessInputs::H323RemoteAddress},
    {"H323_CALL_TYPE", &AccessInputs::H323CallType},
    {"H323_CONF_ID", &AccessInputs::H323ConfId},
    {"H323_CALL_ORIGIN", &AccessInputs::H323CallOrigin},
    {"OpID", &AccessInputs::OpID},
    {"ClientID", &AccessInputs::ClientID},
};

using AccessColumn = ProcedureColumn<AccessOutputs>;
constexpr AccessColumn AccessColumns[] = {
    {"STATUS", true, ColumnForm::Text, &AccessOutputs::Status},
    {"SESSION_TIMEOUT", true, ColumnForm::Text, &AccessOutputs::SessionTimeout},
    {"SESSIONID", true, ColumnForm::Text, &AccessOutputs::SessionId},
    {"FRAMED_IP_ADDRESS", false, ColumnForm::Text, &AccessOutputs::FramedIpAddress},
    {"FRAMED_IP_NETMASK", false, ColumnForm::Text, &AccessOutputs::FramedIpNetmask},
    {"OUT_STATE", false, ColumnForm::Text, &AccessOutputs::OutState},
    {"TERMINATION_ACTION", false, ColumnForm::Text, &AccessOutputs::TerminationAction},
    {"ACCT_INTERIM_INTERVAL", false, ColumnForm::Text, &AccessOutputs::AcctInterimInterval},
};

using AccountingParameter = ProcedureParameter<AccountingInputs>;
constexpr AccountingParameter AccountingParameters[] = {
    {"ACCT_STATUS_TYPE", &AccountingInputs::AcctStatusType},
    {"ACCT_DELAY_TIME", &AccountingInputs::AcctDelayTime},
    {"ACCT_INPUT_OCTETS", &AccountingInputs::AcctInputOctets},
    {"ACCT_OUTPUT_OCTETS", &AccountingInputs::AcctOutputOctets},
    {"ACCT_SESSION_TIME", &AccountingInputs::AcctSessionTime},
    {"ACCT_TERMINATE_CAUSE", &AccountingInputs::AcctTerminateCause},
    {"NAS_IP_ADDRESS", &AccountingInputs::NasIpAddress},
    {"NAS_PORT", &AccountingInputs::NasPort},
    {"NAS_PORT_TYPE", &AccountingInputs::NasPortType},
    {"CALLING_STATION_ID", &AccountingInputs::CallingStationId},
    {"CALLED_STATION_ID", &AccountingInputs::CalledStationId},
    {"H323_SETUP_TIME", &AccountingInputs::H323SetupTime, true},
    {"H323_CONNECT_TIME", &AccountingInputs::H323ConnectTime, true},
    {"H323_DISCONNECT_TIME", &AccountingInputs::H323DisconnectTime, true},
    {"H323_DISCONNECT_CAUSE", &AccountingInputs::H323DisconnectCause},
    {"H323_REMOTE_ADDRESS", &AccountingInputs::H323RemoteAddress},
    {"H323_CALL_TYPE", &AccountingInputs::H323CallType},
    {"H323_CONF_ID", &AccountingInputs::H323ConfId},
    {"H323_CALL_ORIGIN", &AccountingInputs::H323CallOrigin},
    {"ACCT_SESSION_ID", &AccountingInputs::AcctSessionId},
    {"FRAMED_IP_ADDRESS", &AccountingInputs::FramedIpAddress},
    {"SESSIONID", &AccountingInputs::SessionId},
};

using AccountingColumn = ProcedureColumn<AccountingOutputs>;
constexpr AccountingColumn AccountingColumns[] = {
    {"STATUS", true, ColumnForm::Text, &AccountingOutputs::Status},
    {"MAXAMOUNT", true, ColumnForm::Text, &AccountingOutputs::MaxAmount},
    // Only whether the session is known: it decides, and the trace shows it as the integer it is.
    {"KALM_SESSIONID", true, ColumnForm::Integer64},
};

using NotifyParameter = ProcedureParameter<NotifyInputs>;
constexpr NotifyParameter NotifyParameters[] = {
    {"KERNID", &NotifyInputs::KernId},
    {"OPOLDID", &NotifyInputs::OpOldId},
    {"OPNEWID", &NotifyInputs::OpNewId},
    {"FLAGSIN", &NotifyInputs::FlagsIn},
    {"NOTIFYTIME", &NotifyInputs::NotifyTime, true},
    {"APPTYPE", &NotifyInputs::AppType},
    {"CLIENTID", &NotifyInputs::ClientId},
};

constexpr ProcedureColumn<NotifyOutputs> NotifyColumns[] = {{"FLAGSOUT", true, ColumnForm::Integer32}};

}  // namespace

const Procedure<AccessInputs, AccessOutputs> AccessProcedure = {
    "ACCESS_REQUEST",
    "ACCESS_REQUEST",
    true,
    "SELECT * FROM ACCESS_REQUEST \r\n( \r\n       :USER_NAME, \r\n       :USER_PASSWORD, \r\n"
    "       :NAS_IP_ADDRESS, \r\n       :NAS_PORT, \r\n       :NAS_PORT_TYPE, \r\n"
    "       :SERVICE_TYPE, \r\n       :CALLING_STATION_ID, \r\n       :CALLED_STATION_ID, \r\n"
    "       :IN_STATE, \r\n       :H323_SETUP_TIME, \r\n       :H323_REMOTE_ADDRESS, \r\n"
    "       :H323_CALL_TYPE, \r\n       :H323_CONF_ID, \r\n       :H323_CALL_ORIGIN, \r\n"
    "       :OpID, \r\n       :ClientID \r\n) ",
    AccessParameters,
    AccessColumns,
    [](const AccessInputs&) { return std::string("OUT [ACCESS_REQUEST]: "); },
    "",
    [](const FbQuery&, const AccessOutputs& out) { return out.Status == "0"; },
};

const Procedure<AccountingInputs, AccountingOutputs> AccountingProcedure = {
    "ACCOUNTING_REQUEST",
    "ACCOUNTING_REQUEST",
    true,
    "SELECT * FROM ACCOUNTING_REQUEST \r\n    ( \r\n           :ACCT_STATUS_TYPE, \r\n"
    "           :ACCT_DELAY_TIME, \r\n           :ACCT_INPUT_OCTETS, \r\n"
    "           :ACCT_OUTPUT_OCTETS, \r\n           :ACCT_SESSION_TIME, \r\n"
    "           :ACCT_TERMINATE_CAUSE, \r\n           :NAS_IP_ADDRESS, \r\n"
    "           :NAS_PORT, \r\n           :NAS_PORT_TYPE, \r\n           :CALLING_STATION_ID, \r\n"
    "           :CALLED_STATION_ID, \r\n           :H323_SETUP_TIME, \r\n"
    "           :H323_CONNECT_TIME, \r\n           :H323_DISCONNECT_TIME, \r\n"
    "           :H323_DISCONNECT_CAUSE, \r\n           :H323_REMOTE_ADDRESS, \r\n"
    "           :H323_CALL_TYPE, \r\n           :H323_CONF_ID, \r\n           :H323_CALL_ORIGIN, "
    "\r\n"
    "           :ACCT_SESSION_ID, \r\n           :FRAMED_IP_ADDRESS, \r\n           :SESSIONID "
    "\r\n    ) ",
    AccountingParameters,
    AccountingColumns,
    [](const AccountingInputs&) { return std::string("OUT [ACCOUNTING_REQUEST]: "); },
    "",
    // Recorded: a status the procedure gives as a number, a session it knows, no negative amount.
    [](const FbQuery& row, const AccountingOutputs& out) {
        return StatusNumber(out.Status) >= 0 && !row.FieldByName("KALM_SESSIONID").IsNull() && out.MaxAmount >= 0;
    },
};

const Procedure<NotifyInputs, NotifyOutputs> NotifyProcedure = {
    "APPLICATIONRUNINGNOTIFY",
    "SES_APPLICATIONRUNINGNOTIFY",
    false,
    "SELECT * FROM SES_APPLICATIONRUNINGNOTIFY \r\n( \r\n       :KERNID, \r\n       :OPOLDID, \r\n"
    "       :OPNEWID, \r\n       :FLAGSIN, \r\n       :NOTIFYTIME, \r\n       :APPTYPE, \r\n"
    "       :CLIENTID \r\n) ",
    NotifyParameters,
    NotifyColumns,
    [](const NotifyInputs& in) {
        return Format("APPLICATIONRUNINGNOTIFY -> IN[OPOLDID=%d, OPNEWID=%d] OUT[", in.OpOldId, in.OpNewId);
    },
    "]",
    nullptr,
};

std::vector<const char*> RequiredProcedures() {
    std::vector<const char*> names;
    for (const auto& [name, required] : {std::pair(AccessProcedure.StoredName, AccessProcedure.Required),
                                         std::pair(AccountingProcedure.StoredName, AccountingProcedure.Required),
                                         std::pair(NotifyProcedure.StoredName, NotifyProcedure.Required)}) {
        if (required) names.push_back(name);
    }
    return names;
}

const char* GatewayCall::Procedure() const {
    return Kind == RequestProcedure::Accounting ? AccountingProcedure.Name : AccessProcedure.Name;
}

void GatewayCall::ResetOutputs() {
    AccessOut = AccessOutputs();
    AccountingOut = AccountingOutputs();
}

bool RunProcedure(FbQuery& q, GatewayCall& call) {
    call.ResetOutputs();
    if (call.Kind == RequestProcedure::Accounting) {
        return rad::RunProcedure(AccountingProcedure, q, call.AccountingIn, call.AccountingOut);
    }
    return rad::RunProcedure(AccessProcedure, q, call.AccessIn, call.AccessOut);
}

bool ReadCallResult(const FbQuery& row, GatewayCall& call) {
    call.ResetOutputs();
    if (call.Kind == RequestProcedure::Accounting) {
        return ReadResult(AccountingProcedure, row, call.AccountingIn, call.AccountingOut);
    }
    return ReadResult(AccessProcedure, row, call.AccessIn, call.AccessOut);
}

}  // namespace rad
