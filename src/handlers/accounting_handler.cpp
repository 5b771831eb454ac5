#include "handlers/reply.h"
#include "handlers/request_handlers.h"
#include "logging/format.h"
#include "logging/process_log.h"
#include "radius/authenticator.h"
#include "radius/h323_time.h"

namespace rad {
namespace {

// An octet counter is an unsigned 32-bit number: it reaches the database as such, not as the
// negative number its bits would make as a signed one. Absent stays -1.
double OctetCount(const AttributeStore& a, std::uint8_t code) {
    const std::int32_t value = a.GetAttrInteger(code);
    return value == -1 ? -1.0 : static_cast<double>(static_cast<std::uint32_t>(value));
}

AccountingInputs GatherInputs(const AttributeStore& a, const NasEntry& nas) {
    AccountingInputs in;
    in.AcctStatusType = a.GetAttrInteger(AttrAcctStatusType);
    in.AcctDelayTime = a.GetAttrInteger(AttrAcctDelayTime);
    in.AcctInputOctets = OctetCount(a, AttrAcctInputOctets);
    in.AcctOutputOctets = OctetCount(a, AttrAcctOutputOctets);
    in.AcctSessionTime = a.GetAttrInteger(AttrAcctSessionTime);
    in.AcctTerminateCause = a.GetAttrInteger(AttrAcctTerminateCause);
    in.NasIpAddress = a.GetAttrAddress(AttrNasIpAddress);
    in.NasPort = a.GetAttrInteger(AttrNasPort);
    in.NasPortType = a.GetAttrInteger(AttrNasPortType);
    in.CallingStationId = a.GetAttrString(AttrCallingStationId);
    in.CalledStationId = a.GetAttrString(AttrCalledStationId);
    in.H323SetupTime = ParseH323Time(a.GetCiscoValue("h323-setup-time"));
    in.H323ConnectTime = ParseH323Time(a.GetCiscoValue("h323-connect-time"));
    in.H323DisconnectTime = ParseH323Time(a.GetCiscoValue("h323-disconnect-time"));
    in.H323DisconnectCause = ParseDisconnectCause(a.GetCiscoValue("h323-disconnect-cause"));
    in.H323RemoteAddress = a.GetCiscoValue("h323-remote-address");
    in.H323CallType = a.GetCiscoValue("h323-call-type");
    in.H323ConfId = ConferenceId(a, nas.AccountingConfIdAttribute);
    in.H323CallOrigin = a.GetCiscoValue("h323-call-origin");
    in.AcctSessionId = a.GetAttrString(AttrAcctSessionId);
    in.FramedIpAddress = a.GetAttrAddress(AttrFramedIpAddress);
    in.SessionId = a.GetAttrString(AttrClass);
    return in;
}

void Account(Analyser& analyser, BillingGateway& gateway) {
    analyser.Attributes.CollectAttributes(analyser.Request, CollectMode::AccountingMode);
    const NasEntry& nas = FindRequestNas(analyser.Attributes);
    if (!VerifyAccountingRequest(analyser.Md5, analyser.Request, nas.SharedSecret)) {
        WriteLog("Accounting-Request dropped: its authenticator does not match the NAS's shared secret", LevelError);
        return;
    }
    const AccountingInputs in = GatherInputs(analyser.Attributes, nas);
    AccountingOutputs out;
    if (!gateway.AccountingRequest(nas, in, out)) {
        // Not recorded: no acknowledgement, so the NAS sends it again by its own rules.
        const std::string detail = out.Status == "65535"
                                       ? std::string("Database error: STATUS=UNKNOWN")
                                       : Format("Error: STATUS=%s, MAXAMOUNT=%d", out.Status.c_str(), out.MaxAmount);
        WriteLog("NO RESPONSE.  " + detail, LevelTrace);
        return;
    }
    PacketWriter reply(CodeAccountingResponse, analyser.RequestIdentifier, analyser.RequestAuthenticator);
    SignAndSend(analyser, reply, nas);
}

}  // namespace

void HandleAccountingRequest(Analyser& analyser, BillingGateway& gateway) {
    LogTiming("befor Accounting_Request_Code Time: %lld");
    try {
        Account(analyser, gateway);
    } catch (...) {
        analyser.Attributes.ClearAttributes();
        LogStatistics(analyser, "AccountigRequest");
        throw;
    }
    analyser.Attributes.ClearAttributes();
    LogStatistics(analyser, "AccountigRequest");
}

}  // namespace rad
