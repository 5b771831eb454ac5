#include <exception>

#include "handlers/request_fields.h"
#include "handlers/request_handlers.h"
#include "logging/process_log.h"
#include "radius/h323_time.h"

namespace rad {
namespace {

AccessInputs GatherInputs(const Request& request, const NasEntry& nas, const Settings& settings) {
    const AttributeStore& a = request.Attributes;
    Md5Context md5;
    AccessInputs in;
    in.UserName = a.GetAttrString(AttrUserName);
    in.UserPassword = a.GetUserPassword(md5, nas.SharedSecret, request.Packet.Authenticator);
    in.NasIpAddress = a.GetAttrAddress(AttrNasIpAddress);
    in.NasPort = a.GetAttrInteger(AttrNasPort);
    in.NasPortType = a.GetAttrInteger(AttrNasPortType);
    in.ServiceType = a.GetAttrInteger(AttrServiceType);
    in.CallingStationId = a.GetAttrString(AttrCallingStationId);
    in.CalledStationId = a.GetAttrString(AttrCalledStationId);
    in.InState = a.GetAttrString(AttrState);
    in.H323SetupTime = ParseH323Time(a.GetCiscoValue("h323-setup-time"));
    in.H323RemoteAddress = a.GetCiscoValue("h323-remote-address");
    in.H323CallType = a.GetCiscoValue("h323-call-type");
    in.H323ConfId = ConferenceId(a, nas.AccessConfIdAttribute);
    in.H323CallOrigin = a.GetCiscoValue("h323-call-origin");
    in.OpID = settings.OpID;
    in.ClientID = settings.ClientID;
    return in;
}

void AddAcceptAttributes(PacketWriter& reply, const AccessOutputs& out) {
    reply.AddText(AttrClass, std::to_string(out.SessionId));
    reply.AddInteger(AttrSessionTimeout, static_cast<std::uint32_t>(out.SessionTimeout));
    if (!out.FramedIpAddress.empty()) reply.AddAddress(AttrFramedIpAddress, out.FramedIpAddress);
    if (!out.FramedIpNetmask.empty()) reply.AddAddress(AttrFramedIpNetmask, out.FramedIpNetmask);
    if (!out.OutState.empty()) reply.AddText(AttrState, out.OutState);
    if (out.TerminationAction != -1) {
        reply.AddInteger(AttrTerminationAction, static_cast<std::uint32_t>(out.TerminationAction));
    }
    if (out.AcctInterimInterval != -1) {
        reply.AddInteger(AttrAcctInterimInterval, static_cast<std::uint32_t>(out.AcctInterimInterval));
    }
}

}  // namespace

Outcome HandleAccessRequest(const Request& request, const Settings& settings, BillingGateway& gateway) {
    Outcome outcome;
    try {
        const NasEntry& nas = FindRequestNas(request.Attributes, settings);
        const AccessInputs in = GatherInputs(request, nas, settings);
        AccessOutputs out;
        const bool accepted = gateway.AccessRequest(nas, in, out);

        PacketWriter& reply = outcome.Reply.emplace(accepted ? CodeAccessAccept : CodeAccessReject,
                                                    request.Packet.Identifier, request.Packet.Authenticator);
        if (accepted) {
            AddAcceptAttributes(reply, out);
        } else {
            const std::string message = settings.ReplyMessageFor(out.Status);
            WriteLog("ReplyMessages=" + message, LevelTrace);
            reply.AddText(AttrReplyMessage, message);
        }
        outcome.Secret = nas.SharedSecret;
        outcome.StatisticsKind = "AccessRequest";
    } catch (const std::exception& e) {
        outcome = Outcome();
        outcome.Failure = e.what();
    }
    return outcome;
}

}  // namespace rad
