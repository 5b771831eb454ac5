#include <array>
#include <exception>

#include "handlers/request_fields.h"
#include "handlers/request_handlers.h"
#include "logging/process_log.h"
#include "radius/message_authenticator.h"

namespace rad {
namespace {

AccessInputs GatherInputs(const Request& request, const NasEntry& nas, const Settings& settings,
                          SenderState& senders) {
    const AttributeStore& a = request.Attributes;
    Md5Context md5;
    AccessInputs in;
    in.UserName = a.GetAttrString(AttrUserName);
    in.UserPassword = a.GetUserPassword(md5, nas.SharedSecret, request.Packet.Authenticator);
    in.NasIpAddress = ProcedureNasAddress(request, nas);
    in.NasPort = a.GetAttrInteger(AttrNasPort);
    in.NasPortType = a.GetAttrInteger(AttrNasPortType);
    in.ServiceType = a.GetAttrInteger(AttrServiceType);
    in.CallingStationId = a.GetAttrString(AttrCallingStationId);
    in.CalledStationId = a.GetAttrString(AttrCalledStationId);
    in.InState = a.GetAttrString(AttrState);
    in.H323SetupTime = H323TimeOrAbsent(request, "h323-setup-time", senders);
    in.H323RemoteAddress = a.GetCiscoValue("h323-remote-address");
    in.H323CallType = a.GetCiscoValue("h323-call-type");
    in.H323ConfId = ConferenceId(a, nas.AccessConfIdAttribute);
    in.H323CallOrigin = a.GetCiscoValue("h323-call-origin");
    in.OpID = settings.OpID;
    in.ClientID = settings.ClientID;
    return in;
}

void AddAcceptAttributes(PacketWriter& reply, const AccessOutputs& out) {
    // The NAS returns Class in its accounting requests, where the accounting handler reads it as
    // the SessionId; this ties the accounting to this admission.
    reply.AddText(AttrClass, std::to_string(out.SessionId));
    reply.AddInteger(AttrSessionTimeout, static_cast<std::uint32_t>(out.SessionTimeout));
    if (!out.FramedIpAddress.empty()) reply.AddAddress(AttrFramedIpAddress, out.FramedIpAddress);
    if (!out.FramedIpNetmask.empty()) reply.AddAddress(AttrFramedIpNetmask, out.FramedIpNetmask);
    if (!out.OutState.empty()) reply.AddText(AttrState, out.OutState);
    // Here -1 means that the database gave no value; cast to unsigned it would go out as
    // 4294967295.
    if (out.TerminationAction != -1) {
        reply.AddInteger(AttrTerminationAction, static_cast<std::uint32_t>(out.TerminationAction));
    }
    if (out.AcctInterimInterval != -1) {
        reply.AddInteger(AttrAcctInterimInterval, static_cast<std::uint32_t>(out.AcctInterimInterval));
    }
}

}  // namespace

PreparedRequest PrepareAccessRequest(const Request& request, const Settings& settings, SenderState& senders) {
    PreparedRequest prepared;
    try {
        const NasEntry& nas = RequestNas(request, settings);
        prepared.Result.Nas = NasName(nas);
        if (!AccessMessageAuthenticatorAllows(request, nas, senders)) {
            prepared.Result.Trouble = "Message-Authenticator";
            return prepared;
        }
        if (!UserPasswordLengthAllows(request, senders)) {
            prepared.Result.Trouble = "User-Password length";
            return prepared;
        }
        GatewayCall& call = prepared.Call.emplace();
        call.Nas = &nas;
        call.Target = TargetOf(nas);
        call.Sender = request.Route.Source.Address;
        call.AccessIn = GatherInputs(request, nas, settings, senders);
    } catch (const std::exception& e) {
        // No reply and no statistics line.
        prepared.Call.reset();
        prepared.Result.Failure = e.what();
    }
    return prepared;
}

// Expects a call whose Nas is set, as PrepareAccessRequest leaves it. Unanswered is tested before
// Result, since Result decides nothing when the database's answer never became known.
Outcome FinishAccessRequest(const Request& request, const Settings& settings, const GatewayCall& call) {
    Outcome outcome;
    if (call.Unanswered) {
        // Its admission may have been kept: neither an accept nor a reject would be sure.
        outcome.StatisticsKind = "AccessRequest";
        outcome.Nas = NasName(*call.Nas);
        outcome.Trouble = "outcome unknown";
        return outcome;
    }
    const AccessOutputs& out = call.AccessOut;
    PacketWriter& reply = outcome.Reply.emplace(call.Result ? CodeAccessAccept : CodeAccessReject,
                                                request.Packet.Identifier, request.Packet.Authenticator);
    if (call.Nas->SendMessageAuthenticator) {
        // The first attribute, so a forged reply cannot be put together around it.
        reply.Add(AttrMessageAuthenticator, std::array<std::uint8_t, MessageAuthenticatorBytes>{});
        // The sixteen zero bytes only hold the place: the value is a keyed digest over the whole
        // packet with this field zeroed, so it has to wait until the last attribute is in.
        outcome.MessageAuthenticator = true;
    }
    if (call.Result) {
        AddAcceptAttributes(reply, out);
    } else {
        const std::string message = settings.ReplyMessageFor(out.Status);
        WriteLog("ReplyMessages=" + message, LevelTrace);
        reply.AddText(AttrReplyMessage, message);
    }
    outcome.Secret = call.Nas->SharedSecret;
    outcome.StatisticsKind = "AccessRequest";
    outcome.Nas = NasName(*call.Nas);
    // This adds to the reply and does not replace it: the NAS is answered, and the counters show
    // the database trouble.
    if (out.Status == NoDecisionStatus) outcome.Trouble = "database error";
    return outcome;
}

}  // namespace rad
