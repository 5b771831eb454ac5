// A whole server in the test process: the reference billing database (embedded), the gateway,
// the server's dispatch and the owner on ephemeral loopback ports, and a NAS client.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/billing_gateway.h"
#include "handlers/server_dispatch.h"
#include "radius/packet_writer.h"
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

class ServerTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // (Re)starts the server on this database section.
    void StartServer(const ParameterList& database);
    // Stops it all, so the test may look into the database file.
    void StopServer();

    // An Access-Request from the NAS with a hidden password; random authenticator.
    PacketWriter AccessRequest(std::uint8_t identifier, const std::string& user, const std::string& password);
    // An Accounting-Request; Sign() it with a secret before sending.
    PacketWriter AccountingRequest(std::uint8_t identifier, std::uint32_t statusType);
    Bytes Signed(PacketWriter& writer, const std::string& secret = Secret);

    // Sends to the access or accounting port and waits (bounded) for the reply.
    std::optional<Reply> Exchange(const Bytes& request, bool accountingPort, int timeoutMs = 5000);
    // Whether the reply's Response Authenticator is MD5(reply with the request's authenticator + secret).
    static bool Verifies(const Reply& reply, const Bytes& request, const std::string& secret = Secret);

    std::uint16_t AccessPort() { return owner_->Endpoint(1).LocalAddress().Port; }
    std::uint16_t AccountingPort() { return owner_->Endpoint(2).LocalAddress().Port; }

    LogCapture log_;
    BillingDatabase db_;
    std::unique_ptr<BillingGateway> gateway_;
    std::unique_ptr<ServerDispatch> dispatch_;
    std::unique_ptr<RadiusTransport> owner_;
    UdpClient client_;

private:
    std::uint8_t savedLevels_ = 0;
};

}  // namespace rad::test
