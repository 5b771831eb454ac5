// Two ways to run the handlers against the reference billing database (embedded): as values
// (HandlerTest: a request in, an outcome out, no sockets) and as a whole server in the test
// process (ServerTest: the processor and the transport on ephemeral loopback ports, a NAS
// client). Both share the NAS's request builders.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "database/billing_gateway.h"
#include "handlers/billing_processor.h"
#include "handlers/request_handlers.h"
#include "radius/packet_writer.h"
#include "radius/request.h"
#include "settings/settings.h"
#include "support/billing_db.h"
#include "support/log_capture.h"
#include "support/udp_client.h"
#include "transport/radius_transport.h"

namespace rad::test {

inline constexpr const char* Secret = "s3cret";

using Bytes = std::vector<std::uint8_t>;

// A reply taken apart: its header and its attributes in order.
struct Reply {
    Bytes Raw;
    std::uint8_t Code() const { return Raw[0]; }
    std::uint8_t Identifier() const { return Raw[1]; }
    std::vector<std::pair<std::uint8_t, std::string>> Attributes() const;
    std::optional<std::string> Attribute(std::uint8_t type) const;
    std::uint32_t Integer(std::uint8_t type) const;
};

// An Access-Request from the NAS with a hidden password; random authenticator.
PacketWriter AccessRequest(std::uint8_t identifier, const std::string& user,
                           const std::string& password);
// An Accounting-Request; SignedRequest() it with a secret before sending.
PacketWriter AccountingRequest(std::uint8_t identifier, std::uint32_t statusType);
Bytes SignedRequest(PacketWriter& writer, const std::string& secret = Secret);
// Whether the reply's Response Authenticator is MD5(reply with the request's authenticator +
// secret).
bool Verifies(const Reply& reply, const Bytes& request, const std::string& secret = Secret);
// Whether its first attribute is a Message-Authenticator, HMAC-MD5 of the reply with the
// request's authenticator and the value zeroed.
bool VerifiesMessageAuthenticator(const Reply& reply, const Bytes& request,
                                  const std::string& secret = Secret);

// The settings both fixtures start from: one NAS on 127.0.0.1 (its only source), OpID 5,
// ClientID 7.
Settings TestSettings();

class HandlerTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // (Re)opens the gateway on this database section.
    void OpenGateway(const ParameterList& database);
    // Closes it, so the test may look into the database file.
    void CloseGateway() { gateway_.reset(); }

    // The request value as the door and the lane build it from the datagram, as if the NAS
    // on 127.0.0.1 (or source) sent it.
    Request Decode(const Bytes& datagram, platform::SocketAddress source = {
                                              platform::IpAddress::V4(0x7F000001), 40000}) const;
    // One request handled alone, as a lane hands it on when nothing else is queued.
    Outcome Handle(const Bytes& datagram,
                   platform::SocketAddress source = {platform::IpAddress::V4(0x7F000001), 40000}) {
        const Request request = Decode(datagram, source);
        return std::move(
            HandleRequests(std::span(&request, 1), settings_, *gateway_, *senders_)[0]);
    }
    // What the handlers know of senders forgotten, as at a restart.
    void ForgetSenders() { senders_.emplace(settings_.Nas.size(), lines_); }
    // The outcome's reply signed as a lane signs it; none when there is no reply.
    static std::optional<Reply> Signed(Outcome& outcome);

    LogCapture log_;
    BillingDatabase db_;
    Settings settings_ = TestSettings();
    std::unique_ptr<BillingGateway> gateway_;
    // Generous, so a test sees every line a sender causes.
    SenderLines lines_{1000, 1000};
    std::optional<SenderState> senders_{std::in_place, settings_.Nas.size(), lines_};

  private:
    std::uint8_t savedLevels_ = 0;
};

class ServerTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // (Re)starts the server on this database section; seam, when given, is the gateway's before
    // any lane runs.
    void StartServer(const ParameterList& database, std::function<void(CommitStep)> seam = {});
    // Stops it all, so the test may look into the database file.
    void StopServer();

    // Sends to the access or accounting port and waits (bounded) for the reply.
    std::optional<Reply> Exchange(const Bytes& request, bool accountingPort, int timeoutMs = 5000);

    std::uint16_t AccessPort() { return transport_->Listener(EndpointKind::Access).LocalAddress().Port; }
    std::uint16_t AccountingPort() { return transport_->Listener(EndpointKind::Accounting).LocalAddress().Port; }
    // The port of a listener on an address ("127.0.0.1", or "::1" with ipv6_).
    std::uint16_t PortOn(const std::string& address, bool accounting) const;

    LogCapture log_;
    BillingDatabase db_;
    const Settings settings_ = TestSettings();
    SenderLines lines_{1000, 1000};
    std::unique_ptr<BillingGateway> gateway_;
    std::unique_ptr<BillingProcessor> processor_;
    std::unique_ptr<RadiusTransport> transport_;
    UdpClient client_;
    // The reply cache's keys a NAS section's share holds, from the next StartServer on.
    std::size_t cacheEntries_ = ReplyCacheLimits{}.MaxEntries;
    // The database section's partitions, from the next StartServer on.
    std::size_t partitions_ = 1;
    // Listening on ::1 as well, from the next StartServer on (the NAS is reached from there too).
    bool ipv6_ = false;

  private:
    std::uint8_t savedLevels_ = 0;
};

}  // namespace rad::test
