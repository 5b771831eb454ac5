/*
 * Builds the RADIUS packets of one simulated call and checks what comes back. Both builders add
 * the same set of call attributes to their own, so authentication and accounting carry the same
 * ConfId and NasPort when given the same CallData. The caller must keep each request's
 * authenticator, which for accounting is the one signed into bytes 4 to 19 of the packet, because
 * VerifyReply needs it to check the answer.
 */
#include "requests.h"

#include <cstring>

#include "radius/authenticator.h"
#include "radius/dictionary.h"
#include "radius/packet_writer.h"

namespace loadgen {
namespace {

// These fixed times agree with the session time sent at Stop: 08:15:35 to 08:16:36 is 61 seconds,
// so change them together.
constexpr const char* SetupTime = "*08:15:30.250 UTC Mon Dec 14 2026";
constexpr const char* ConnectTime = "*08:15:35.000 UTC Mon Dec 14 2026";
constexpr const char* DisconnectTime = "*08:16:36.000 UTC Mon Dec 14 2026";

void AddCallAttributes(rad::PacketWriter& w, const CallData& call) {
    w.AddAddress(rad::AttrNasIpAddress, "127.0.0.1")
        .AddInteger(rad::AttrNasPort, call.NasPort)
        .AddInteger(rad::AttrNasPortType, 0)
        .AddText(rad::AttrCallingStationId, "4951234567")
        .AddText(rad::AttrCalledStationId, "74957654321")
        .AddVendor(rad::CiscoVendorId, 1, "h323-conf-id=" + call.ConfId)
        .AddVendor(rad::CiscoVendorId, 25, std::string("h323-setup-time=") + SetupTime)
        .AddVendor(rad::CiscoVendorId, 26, "h323-call-origin=answer")
        .AddVendor(rad::CiscoVendorId, 27, "h323-call-type=VoIP")
        .AddVendor(rad::CiscoVendorId, 23, "h323-remote-address=10.1.1.1");
}

}  // namespace

Bytes AccessRequest(std::uint8_t identifier, const rad::AuthenticatorBytes& authenticator, const CallData& call,
                    const std::string& secret) {
    rad::Md5Context md5;
    rad::PacketWriter w(rad::CodeAccessRequest, identifier, authenticator);
    // The password is hidden with the same authenticator that goes into the header, since the
    // server needs that value and the secret to recover it.
    w.AddText(rad::AttrUserName, call.User)
        .Add(rad::AttrUserPassword, rad::HideUserPassword(md5, call.Password, secret, authenticator))
        .AddInteger(rad::AttrServiceType, 1);
    AddCallAttributes(w, call);
    return w.Take();
}

Bytes AccountingRequest(std::uint8_t identifier, std::uint32_t statusType, const CallData& call,
                        const std::string& secret) {
    rad::PacketWriter w(rad::CodeAccountingRequest, identifier, {});
    w.AddInteger(rad::AttrAcctStatusType, statusType)
        .AddInteger(rad::AttrAcctDelayTime, 0)
        .AddText(rad::AttrAcctSessionId, call.AcctSessionId);
    if (!call.SessionClass.empty()) w.AddText(rad::AttrClass, call.SessionClass);
    AddCallAttributes(w, call);
    if (statusType == 2) {
        w.AddInteger(rad::AttrAcctSessionTime, 61)
            .AddInteger(rad::AttrAcctInputOctets, 3000000000u)
            .AddInteger(rad::AttrAcctOutputOctets, 12345)
            .AddInteger(rad::AttrAcctTerminateCause, 1)
            .AddVendor(rad::CiscoVendorId, 28, std::string("h323-connect-time=") + ConnectTime)
            .AddVendor(rad::CiscoVendorId, 29, std::string("h323-disconnect-time=") + DisconnectTime)
            .AddVendor(rad::CiscoVendorId, 30, "h323-disconnect-cause=10");
    }
    // Signing comes last because the hash covers the length and the attributes; adding one
    // afterwards would invalidate it.
    Bytes packet = w.Take();
    rad::Md5Context md5;
    rad::SignAccountingRequest(md5, packet, secret);
    return packet;
}

bool VerifyReply(const Bytes& reply, const rad::AuthenticatorBytes& requestAuthenticator, const std::string& secret) {
    // The size test must come first, since reading the length at bytes 2 and 3 needs them to
    // exist. Trailing bytes also fail: 25 received with a stated length of 20 returns false.
    if (reply.size() < rad::HeaderBytes || rad::ReadUint16(&reply[2]) != reply.size()) return false;
    // What the server signed: the reply with our authenticator in place of its own.
    Bytes signedAs(reply);
    std::memcpy(signedAs.data() + 4, requestAuthenticator.data(), 16);
    rad::Md5Context md5;
    rad::SignResponse(md5, signedAs, secret);
    return rad::ConstantTimeEqual(std::span<const std::uint8_t>(signedAs.data() + 4, 16),
                                  std::span<const std::uint8_t>(reply.data() + 4, 16));
}

std::string ReplyAttribute(const Bytes& reply, std::uint8_t type) {
    if (reply.size() < rad::HeaderBytes) return {};
    rad::AttributeCursor cursor(std::span<const std::uint8_t>(reply).subspan(rad::HeaderBytes));
    while (const auto attribute = cursor.Next()) {
        // Skips the type and length bytes, so a 6-byte attribute yields 4 bytes of value.
        if ((*attribute)[0] == type) return std::string(attribute->begin() + 2, attribute->end());
    }
    return {};
}

}  // namespace loadgen
