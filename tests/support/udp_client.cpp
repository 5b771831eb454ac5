#include "support/udp_client.h"

#include <gtest/gtest.h>

namespace rad::test {

UdpClient::UdpClient(const platform::IpAddress& local)
    : to_(local.IsV4() ? platform::IpAddress::V4(Loopback) : Ipv6Loopback) {
    EXPECT_TRUE(socket_.Open(local));
    EXPECT_TRUE(socket_.Bind({local, 0}));
}

void UdpClient::Send(const std::vector<std::uint8_t>& bytes, std::uint16_t port) {
    EXPECT_TRUE(socket_.SendTo(bytes, {to_, port}));
}

std::optional<std::vector<std::uint8_t>> UdpClient::Receive(int timeoutMs,
                                                            platform::SocketAddress* from) {
    if (!socket_.WaitReadable(timeoutMs)) return std::nullopt;
    std::vector<std::uint8_t> buffer(65536);
    const platform::ReceiveResult r = socket_.Receive(buffer);
    if (r.Outcome != platform::ReceiveResult::Kind::Datagram) return std::nullopt;
    buffer.resize(r.Bytes);
    if (from != nullptr) *from = r.Source;
    return buffer;
}

}  // namespace rad::test
