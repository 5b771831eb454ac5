/*
 * Fills a statement's named parameters from the inputs, opens it and turns the first row into
 * outputs and a yes or no. RunProcedure picks the run by the call's kind; both runs judge STATUS
 * first and take a NULL there as a refusal, leaving the other outputs untouched. Nothing is caught
 * here, so a database error or a missing required column reaches the caller.
 */
#include "database/procedure_calls.h"

#include <charconv>

#include "database/result_lines.h"
#include "database/statements.h"
#include "logging/process_log.h"

namespace rad {
namespace {

// A decimal integer, or -1 for a text that is none.
std::int32_t StatusNumber(const std::string& text) {
    // The whole text must be the number: "12" gives 12, while "12a", "0 " with its trailing space,
    // an empty text and a value beyond 32 bits give -1. A negative number comes back as it is.
    std::int32_t value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : -1;
}

}  // namespace

bool RunAccessProcedure(FbQuery& q, const AccessInputs& in, AccessOutputs& out) {
    // The text goes in first, since it decides which names ParamByName finds; a name it lacks
    // throws before anything is executed.
    q.SetSQL(AccessStatement);
    q.ParamByName("USER_NAME").SetString(in.UserName);
    q.ParamByName("USER_PASSWORD").SetString(in.UserPassword);
    q.ParamByName("NAS_IP_ADDRESS").SetString(in.NasIpAddress);
    q.ParamByName("NAS_PORT").SetInteger(in.NasPort);
    q.ParamByName("NAS_PORT_TYPE").SetInteger(in.NasPortType);
    q.ParamByName("SERVICE_TYPE").SetInteger(in.ServiceType);
    q.ParamByName("CALLING_STATION_ID").SetString(in.CallingStationId);
    q.ParamByName("CALLED_STATION_ID").SetString(in.CalledStationId);
    q.ParamByName("IN_STATE").SetString(in.InState);
    q.ParamByName("H323_SETUP_TIME").SetDateTime(in.H323SetupTime);
    q.ParamByName("H323_REMOTE_ADDRESS").SetString(in.H323RemoteAddress);
    q.ParamByName("H323_CALL_TYPE").SetString(in.H323CallType);
    q.ParamByName("H323_CONF_ID").SetString(in.H323ConfId);
    q.ParamByName("H323_CALL_ORIGIN").SetString(in.H323CallOrigin);
    q.ParamByName("OpID").SetInteger(in.OpID);
    q.ParamByName("ClientID").SetInteger(in.ClientID);
    q.Open();
    WriteLog(AccessResultLine(q), LevelTrace);

    const FbField& status = q.FieldByName("STATUS");
    // A result without rows lands here too, as its columns read as NULL.
    if (status.IsNull()) {
        out.Status = "NULL";
        return false;
    }
    // Status is set after these two conversions: if one throws, it does not yet hold a "0" that
    // would look like acceptance.
    out.SessionId = q.FieldByName("SESSIONID").AsInteger();
    out.SessionTimeout = q.FieldByName("SESSION_TIMEOUT").AsInteger();
    out.Status = status.AsString();
    auto text = [&q](const char* name) {
        const FbField* f = q.FindField(name);
        return f == nullptr ? std::string() : f->AsString();
    };
    auto integer = [&q](const char* name) {
        const FbField* f = q.FindField(name);
        // AsInteger would give 0 for NULL; -1 keeps a missing value apart from a real 0.
        return f == nullptr || f->IsNull() ? -1 : f->AsInteger();
    };
    out.FramedIpAddress = text("FRAMED_IP_ADDRESS");
    out.FramedIpNetmask = text("FRAMED_IP_NETMASK");
    out.OutState = text("OUT_STATE");
    out.TerminationAction = integer("TERMINATION_ACTION");
    out.AcctInterimInterval = integer("ACCT_INTERIM_INTERVAL");
    return out.Status == "0";
}

bool RunAccountingProcedure(FbQuery& q, const AccountingInputs& in, AccountingOutputs& out) {
    q.SetSQL(AccountingStatement);
    q.ParamByName("ACCT_STATUS_TYPE").SetInteger(in.AcctStatusType);
    q.ParamByName("ACCT_DELAY_TIME").SetInteger(in.AcctDelayTime);
    // Sent as floating point because an unsigned 32-bit counter reaches 4294967295, past the
    // 2147483647 that SetInteger can take.
    q.ParamByName("ACCT_INPUT_OCTETS").SetFloat(in.AcctInputOctets);
    q.ParamByName("ACCT_OUTPUT_OCTETS").SetFloat(in.AcctOutputOctets);
    q.ParamByName("ACCT_SESSION_TIME").SetInteger(in.AcctSessionTime);
    q.ParamByName("ACCT_TERMINATE_CAUSE").SetInteger(in.AcctTerminateCause);
    q.ParamByName("NAS_IP_ADDRESS").SetString(in.NasIpAddress);
    q.ParamByName("NAS_PORT").SetInteger(in.NasPort);
    q.ParamByName("NAS_PORT_TYPE").SetInteger(in.NasPortType);
    q.ParamByName("CALLING_STATION_ID").SetString(in.CallingStationId);
    q.ParamByName("CALLED_STATION_ID").SetString(in.CalledStationId);
    q.ParamByName("H323_SETUP_TIME").SetDateTime(in.H323SetupTime);
    q.ParamByName("H323_CONNECT_TIME").SetDateTime(in.H323ConnectTime);
    q.ParamByName("H323_DISCONNECT_TIME").SetDateTime(in.H323DisconnectTime);
    q.ParamByName("H323_DISCONNECT_CAUSE").SetInteger(in.H323DisconnectCause);
    q.ParamByName("H323_REMOTE_ADDRESS").SetString(in.H323RemoteAddress);
    q.ParamByName("H323_CALL_TYPE").SetString(in.H323CallType);
    q.ParamByName("H323_CONF_ID").SetString(in.H323ConfId);
    q.ParamByName("H323_CALL_ORIGIN").SetString(in.H323CallOrigin);
    q.ParamByName("ACCT_SESSION_ID").SetString(in.AcctSessionId);
    q.ParamByName("FRAMED_IP_ADDRESS").SetString(in.FramedIpAddress);
    q.ParamByName("SESSIONID").SetString(in.SessionId);
    q.Open();
    WriteLog(AccountingResultLine(q), LevelTrace);

    const FbField& status = q.FieldByName("STATUS");
    if (status.IsNull()) {
        out.Status = "NULL";
        return false;
    }
    out.MaxAmount = q.FieldByName("MAXAMOUNT").AsInteger();
    out.Status = status.AsString();
    // Unlike the access call, a status above 0 passes too: "5" with a session and MAXAMOUNT 0 is
    // true, "-1" is false. A NULL MAXAMOUNT was read as 0 and so passes, but a NULL KALM_SESSIONID
    // fails.
    return StatusNumber(out.Status) >= 0 && !q.FieldByName("KALM_SESSIONID").IsNull() && out.MaxAmount >= 0;
}

bool RunProcedure(FbQuery& q, GatewayCall& call) {
    if (call.Accounting) {
        // A call run again after a rollback thus carries nothing over from its earlier try.
        call.AccountingOut = AccountingOutputs();
        return RunAccountingProcedure(q, call.AccountingIn, call.AccountingOut);
    }
    call.AccessOut = AccessOutputs();
    return RunAccessProcedure(q, call.AccessIn, call.AccessOut);
}

}  // namespace rad
