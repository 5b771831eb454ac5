// A TLS client for the tests, over loopback: connects with a certificate (or none) and reports
// whether the server took it, then sends and reads bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rad::test {

class TlsClient {
  public:
    // certificate and key empty: the client shows none.
    TlsClient(const std::string& caFile, const std::string& certificate, const std::string& key);
    ~TlsClient();
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    // Connects and finishes the handshake, then reads once briefly: a server that refused the
    // certificate (under TLS 1.3 told after the client's side is done) shows here. True: taken.
    bool Connect(std::uint16_t port);
    // The TCP connection alone, with no handshake: what a client that stalls leaves.
    bool ConnectOnly(std::uint16_t port);
    bool Send(const std::vector<std::uint8_t>& bytes);
    // Reads up to a whole RADIUS packet within timeoutMs; empty when none came or it closed.
    std::vector<std::uint8_t> ReadPacket(int timeoutMs);
    // Whether the server has closed the connection (waits at most timeoutMs to see it).
    bool ClosedByServer(int timeoutMs);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Where the test certificates are made: tests/support/make_test_certs.sh in a fresh directory.
void MakeTestCertificates(const std::string& directory);

}  // namespace rad::test
