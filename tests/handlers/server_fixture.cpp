#include "server_fixture.h"

#include <random>

#include "logging/process_log.h"
#include "radius/authenticator.h"
#include "settings/settings.h"

namespace rad::test {

std::vector<std::pair<std::uint8_t, std::string>> Reply::Attributes() const {
    std::vector<std::pair<std::uint8_t, std::string>> list;
    for (std::size_t pos = HeaderBytes; pos + 1 < Raw.size() && Raw[pos + 1] >= 2;) {
        const std::size_t length = Raw[pos + 1];
        list.emplace_back(Raw[pos], std::string(Raw.begin() + pos + 2, Raw.begin() + pos + length));
        pos += length;
    }
    return list;
}

std::optional<std::string> Reply::Attribute(std::uint8_t type) const {
    for (const auto& [t, value] : Attributes()) {
        if (t == type) return value;
    }
    return std::nullopt;
}

std::uint32_t Reply::Integer(std::uint8_t type) const {
    const std::string v = Attribute(type).value_or(std::string(4, '\xff'));
    return ReadUint32Padded({reinterpret_cast<const std::uint8_t*>(v.data()), v.size()});
}

void ServerTest::SetUp() {
    savedLevels_ = LogLevels;
    FreeSettings();
    LogLevels = 0x07;
    NasEntry nas;
    nas.NasIP = "127.0.0.1";
    nas.SharedSecret = Secret;
    NasTable = {nas};
    OpID = 5;
    ClientID = 7;
    StartServer(db_.Parameters());
}

void ServerTest::TearDown() {
    StopServer();
    FreeSettings();
    LogLevels = savedLevels_;
}

void ServerTest::StartServer(const ParameterList& database) {
    StopServer();
    gateway_ = std::make_unique<BillingGateway>();
    gateway_->AddConnection(database);
    dispatch_ = std::make_unique<ServerDispatch>(*gateway_);
    owner_ = std::make_unique<RadiusTransport>(*dispatch_);
    ASSERT_EQ(owner_->BindAccess(0, "127.0.0.1"), 0);
    ASSERT_EQ(owner_->BindAccounting(0, "127.0.0.1"), 0);
}

void ServerTest::StopServer() {
    owner_.reset();
    dispatch_.reset();
    gateway_.reset();
}

PacketWriter ServerTest::AccessRequest(std::uint8_t identifier, const std::string& user, const std::string& password) {
    static std::mt19937 random(12345);
    AuthenticatorBytes auth;
    for (auto& b : auth) b = static_cast<std::uint8_t>(random());
    Md5Context md5;
    PacketWriter w(CodeAccessRequest, identifier, auth);
    w.AddText(AttrUserName, user)
        .Add(AttrUserPassword, HideUserPassword(md5, password, Secret, auth))
        .AddAddress(AttrNasIpAddress, "127.0.0.1");
    return w;
}

PacketWriter ServerTest::AccountingRequest(std::uint8_t identifier, std::uint32_t statusType) {
    PacketWriter w(CodeAccountingRequest, identifier, {});
    w.AddInteger(AttrAcctStatusType, statusType).AddAddress(AttrNasIpAddress, "127.0.0.1");
    return w;
}

Bytes ServerTest::Signed(PacketWriter& writer, const std::string& secret) {
    Bytes packet = writer.Take();
    Md5Context md5;
    SignAccountingRequest(md5, packet, secret);
    return packet;
}

std::optional<Reply> ServerTest::Exchange(const Bytes& request, bool accountingPort, int timeoutMs) {
    client_.Send(request, accountingPort ? AccountingPort() : AccessPort());
    auto bytes = client_.Receive(timeoutMs);
    if (!bytes) return std::nullopt;
    return Reply{std::move(*bytes)};
}

bool ServerTest::Verifies(const Reply& reply, const Bytes& request, const std::string& secret) {
    // Computed here from the bytes alone: Code+Identifier+Length+RequestAuth+Attributes+Secret.
    std::string input(reply.Raw.begin(), reply.Raw.begin() + 4);
    input.append(request.begin() + 4, request.begin() + 20);
    input.append(reply.Raw.begin() + 20, reply.Raw.end());
    input += secret;
    const Md5Hash expected = Md5Digest({reinterpret_cast<const std::uint8_t*>(input.data()), input.size()});
    return std::equal(expected.begin(), expected.end(), reply.Raw.begin() + 4);
}

}  // namespace rad::test
