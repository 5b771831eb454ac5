#include <exception>

#include "handlers/request_fields.h"
#include "handlers/request_handlers.h"
#include "logging/format.h"
#include "logging/process_log.h"
#include "radius/authenticator.h"

namespace rad {
namespace {

// An octet counter is an unsigned 32-bit number: it reaches the database as such, not as the
// negative number its bits would make as a signed one. Absent stays -1.
double OctetCount(const AttributeStore& a, std::uint8_t code) {
    // A count of 3000000000 octets arrives as -1294967296; the cast to unsigned restores it, and a
    // double holds any 32-bit value exactly. The test for -1 comes first, or an absent counter
    // would turn into 4294967295.
    const std::int32_t value = a.GetAttrInteger(code);
    return value == -1 ? -1.0 : static_cast<double>(static_cast<std::uint32_t>(value));
}

AccountingInputs GatherInputs(const Request& request, const NasEntry& nas, SenderState& senders) {
    const AttributeStore& a = request.Attributes;
    AccountingInputs in;
    in.AcctStatusType = a.GetAttrInteger(AttrAcctStatusType);
    in.AcctDelayTime = a.GetAttrInteger(AttrAcctDelayTime);
    in.AcctInputOctets = OctetCount(a, AttrAcctInputOctets);
    in.AcctOutputOctets = OctetCount(a, AttrAcctOutputOctets);
    in.AcctSessionTime = a.GetAttrInteger(AttrAcctSessionTime);
    in.AcctTerminateCause = a.GetAttrInteger(AttrAcctTerminateCause);
    in.NasIpAddress = ProcedureNasAddress(request, nas);
    in.NasPort = a.GetAttrInteger(AttrNasPort);
    in.NasPortType = a.GetAttrInteger(AttrNasPortType);
    in.CallingStationId = a.GetAttrString(AttrCallingStationId);
    in.CalledStationId = a.GetAttrString(AttrCalledStationId);
    in.H323SetupTime = H323TimeOrAbsent(request, "h323-setup-time", senders);
    in.H323ConnectTime = H323TimeOrAbsent(request, "h323-connect-time", senders);
    in.H323DisconnectTime = H323TimeOrAbsent(request, "h323-disconnect-time", senders);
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

constexpr const char* StatisticsKind = "AccountigRequest";

}  // namespace

PreparedRequest PrepareAccountingRequest(const Request& request, const Settings& settings, SenderState& senders) {
    PreparedRequest prepared;
    // Every Accounting-Request has its statistics line, whatever becomes of it.
    prepared.Result.StatisticsKind = StatisticsKind;
    try {
        const NasEntry& nas = RequestNas(request, settings);
        prepared.Result.Nas = NasName(nas);
        Md5Context md5;
        if (!VerifyAccountingRequest(md5, request.Packet, nas.SharedSecret)) {
            prepared.Result.SenderLine =
                "Accounting-Request dropped: its authenticator does not match the NAS's shared secret";
            prepared.Result.Trouble = "bad authenticator";
            return prepared;
        }
        if (!MessageAuthenticatorAllows(request, nas, false, senders)) {
            prepared.Result.Trouble = "Message-Authenticator";
            return prepared;
        }
        GatewayCall& call = prepared.Call.emplace();
        call.Nas = &nas;
        call.Target = TargetOf(nas);
        call.Sender = request.Route.Source.Address;
        call.Kind = RequestProcedure::Accounting;
        call.AccountingIn = GatherInputs(request, nas, senders);
    } catch (const std::exception& e) {
        prepared.Call.reset();
        prepared.Result.Failure = e.what();
    }
    return prepared;
}

Outcome FinishAccountingRequest(const Request& request, const GatewayCall& call) {
    Outcome outcome;
    outcome.StatisticsKind = StatisticsKind;
    outcome.Nas = NasName(*call.Nas);
    const AccountingOutputs& out = call.AccountingOut;
    // An unknown outcome gets no acknowledgement either: the record may not have been kept, and a
    // reply would stop the NAS from repeating it.
    if (call.Unanswered) {
        outcome.Trouble = "outcome unknown";
        return outcome;
    }
    if (!call.Result) {
        outcome.Trouble = out.Status == NoDecisionStatus ? "database error" : "not recorded";
        // Not recorded: no acknowledgement, so the NAS sends it again by its own rules.
        const std::string detail = out.Status == NoDecisionStatus
                                       ? std::string("Database error: STATUS=UNKNOWN")
                                       : Format("Error: STATUS=%s, MAXAMOUNT=%d", out.Status.c_str(), out.MaxAmount);
        WriteLog("NO RESPONSE.  " + detail, LevelTrace);
        return outcome;
    }
    // The acknowledgement carries no attributes; the request's identifier lets the NAS match it,
    // and its authenticator goes into the signature.
    outcome.Reply.emplace(CodeAccountingResponse, request.Packet.Identifier, request.Packet.Authenticator);
    outcome.Secret = call.Nas->SharedSecret;
    return outcome;
}

}  // namespace rad
