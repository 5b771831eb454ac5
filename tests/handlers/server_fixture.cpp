#include "server_fixture.h"

#include <random>

#include "logging/process_log.h"
#include "radius/authenticator.h"
#include "radius/message_authenticator.h"

namespace rad::test {

std::vector<std::pair<std::uint8_t, std::string>> Reply::Attributes() const {
    std::vector<std::pair<std::uint8_t, std::string>> list;
    AttributeCursor cursor(std::span<const std::uint8_t>(Raw).subspan(std::min(Raw.size(), HeaderBytes)));
    while (const auto attribute = cursor.Next()) {
        list.emplace_back((*attribute)[0], std::string(attribute->begin() + 2, attribute->end()));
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

PacketWriter AccessRequest(std::uint8_t identifier, const std::string& user, const std::string& password) {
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

PacketWriter AccountingRequest(std::uint8_t identifier, std::uint32_t statusType) {
    PacketWriter w(CodeAccountingRequest, identifier, {});
    w.AddInteger(AttrAcctStatusType, statusType).AddAddress(AttrNasIpAddress, "127.0.0.1");
    return w;
}

Bytes SignedRequest(PacketWriter& writer, const std::string& secret) {
    Bytes packet = writer.Take();
    Md5Context md5;
    SignAccountingRequest(md5, packet, secret);
    return packet;
}

bool Verifies(const Reply& reply, const Bytes& request, const std::string& secret) {
    // Computed here from the bytes alone: Code+Identifier+Length+RequestAuth+Attributes+Secret.
    std::string input(reply.Raw.begin(), reply.Raw.begin() + 4);
    input.append(request.begin() + 4, request.begin() + 20);
    input.append(reply.Raw.begin() + 20, reply.Raw.end());
    input += secret;
    const Md5Hash expected = Md5Digest({reinterpret_cast<const std::uint8_t*>(input.data()), input.size()});
    return std::equal(expected.begin(), expected.end(), reply.Raw.begin() + 4);
}

bool VerifiesMessageAuthenticator(const Reply& reply, const Bytes& request, const std::string& secret) {
    if (reply.Raw.size() < HeaderBytes + 18 || reply.Raw[HeaderBytes] != AttrMessageAuthenticator ||
        reply.Raw[HeaderBytes + 1] != 18) {
        return false;
    }
    Bytes input = reply.Raw;
    std::copy(request.begin() + 4, request.begin() + 20, input.begin() + 4);
    std::fill(input.begin() + HeaderBytes + 2, input.begin() + HeaderBytes + 18, 0);
    Md5Context md5;
    const Md5Hash expected = HmacMd5(md5, secret, input);
    return std::equal(expected.begin(), expected.end(), reply.Raw.begin() + HeaderBytes + 2);
}

Settings TestSettings() {
    Settings settings;
    settings.LogLevels = 0x07;
    NasEntry nas;
    nas.Section = "NAS_LOCAL";
    nas.NasIP = "127.0.0.1";
    nas.Sources = {*NasIpSource(nas.NasIP), *platform::ParsePrefix("::1")};
    nas.SharedSecret = Secret;
    settings.Nas = {nas};
    settings.OpID = 5;
    settings.ClientID = 7;
    return settings;
}

void HandlerTest::SetUp() {
    savedLevels_ = LogLevels;
    LogLevels = settings_.LogLevels;
    OpenGateway(db_.Parameters());
}

void HandlerTest::TearDown() {
    CloseGateway();
    LogLevels = savedLevels_;
}

void HandlerTest::OpenGateway(const ParameterList& database) {
    gateway_.reset();
    gateway_ = std::make_unique<BillingGateway>();
    gateway_->AddConnection(database);
}

Request HandlerTest::Decode(const Bytes& datagram, platform::SocketAddress source) const {
    Request request;
    const NasNaming naming = ReadNasNaming(datagram);
    request.NasIndex = NasSources(settings_.Nas).Find(source.Address, naming.Ip, naming.Identifier, naming.Ipv6);
    request.Bytes = datagram;
    request.Route.Source = source;
    request.Route.Endpoint = datagram[0] == CodeAccountingRequest ? EndpointKind::Accounting : EndpointKind::Access;
    EXPECT_TRUE(ParseRequest(request.Bytes, request.Packet));
    request.Attributes.CollectAttributes(request.Packet, request.Packet.Code == CodeAccessRequest
                                                             ? CollectMode::AccessMode
                                                             : CollectMode::AccountingMode);
    return request;
}

std::optional<Reply> HandlerTest::Signed(Outcome& outcome) {
    if (!outcome.Reply) return std::nullopt;
    Bytes packet = outcome.Reply->Take();
    Md5Context md5;
    if (outcome.MessageAuthenticator) SignMessageAuthenticator(md5, packet, outcome.Secret);
    SignResponse(md5, packet, outcome.Secret);
    return Reply{std::move(packet)};
}

void ServerTest::SetUp() {
    savedLevels_ = LogLevels;
    LogLevels = settings_.LogLevels;
    StartServer(db_.Parameters());
}

void ServerTest::TearDown() {
    StopServer();
    LogLevels = savedLevels_;
}

void ServerTest::StartServer(const ParameterList& database, std::function<void(CommitStep)> seam) {
    StopServer();
    gateway_ = std::make_unique<BillingGateway>();
    if (seam) gateway_->SetCommitSeam(std::move(seam));
    gateway_->AddConnection(database, partitions_);
    processor_ = std::make_unique<BillingProcessor>(settings_, *gateway_, lines_);
    ReplyCacheLimits cache;
    cache.Keep = std::chrono::seconds(settings_.ReplyCacheSeconds);
    cache.MaxEntries = cacheEntries_;
    transport_ =
        std::make_unique<RadiusTransport>(settings_, lines_, *processor_, static_cast<std::size_t>(settings_.GroupCommit), cache);
    ASSERT_EQ(transport_->BindAccess(0, "127.0.0.1"), 0);
    ASSERT_EQ(transport_->BindAccounting(0, "127.0.0.1"), 0);
    if (ipv6_) {
        ASSERT_EQ(transport_->BindAccess(0, "::1"), 0);
        ASSERT_EQ(transport_->BindAccounting(0, "::1"), 0);
    }
}

std::uint16_t ServerTest::PortOn(const std::string& address, bool accounting) const {
    for (const auto& listener : transport_->Listeners()) {
        if (listener->Address() == address && listener->Endpoint() == (accounting ? EndpointKind::Accounting : EndpointKind::Access)) {
            return listener->LocalAddress().Port;
        }
    }
    ADD_FAILURE() << "no listener on " << address;
    return 0;
}

void ServerTest::StopServer() {
    transport_.reset();
    processor_.reset();
    gateway_.reset();
}

std::optional<Reply> ServerTest::Exchange(const Bytes& request, bool accountingPort, int timeoutMs) {
    client_.Send(request, accountingPort ? AccountingPort() : AccessPort());
    auto bytes = client_.Receive(timeoutMs);
    if (!bytes) return std::nullopt;
    return Reply{std::move(*bytes)};
}

}  // namespace rad::test
