#include "handlers/reply.h"
#include "handlers/request_handlers.h"
#include "logging/process_log.h"
#include "radius/h323_time.h"

namespace rad {
namespace {

// Clears the attribute store however the handler ends.
struct ClearOnExit {
    AttributeStore& store;
    ~ClearOnExit() { store.ClearAttributes(); }
};

AccessInputs GatherInputs(Analyser& analyser, const NasEntry& nas) {
    const AttributeStore& a = analyser.Attributes;
    AccessInputs in;
    in.UserName = a.GetAttrString(AttrUserName);
    in.UserPassword = a.GetUserPassword(analyser.Md5, nas.SharedSecret, analyser.RequestAuthenticator);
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
    in.OpID = OpID;
    in.ClientID = ClientID;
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

void HandleAccessRequest(Analyser& analyser, BillingGateway& gateway) {
    LogTiming("befor Access_Request_Code Time: %lld");
    {
        ClearOnExit clear{analyser.Attributes};
        analyser.Attributes.CollectAttributes(analyser.Request, CollectMode::AccessMode);
        const NasEntry& nas = FindRequestNas(analyser.Attributes);
        const AccessInputs in = GatherInputs(analyser, nas);
        AccessOutputs out;
        const bool accepted = gateway.AccessRequest(nas, in, out);

        PacketWriter reply(accepted ? CodeAccessAccept : CodeAccessReject, analyser.RequestIdentifier,
                           analyser.RequestAuthenticator);
        if (accepted) {
            AddAcceptAttributes(reply, out);
        } else {
            const std::string message = ReplyMessageFor(out.Status);
            WriteLog("ReplyMessages=" + message, LevelTrace);
            reply.AddText(AttrReplyMessage, message);
        }
        SignAndSend(analyser, reply, nas);
    }
    LogStatistics(analyser, "AccessRequest");
}

}  // namespace rad
