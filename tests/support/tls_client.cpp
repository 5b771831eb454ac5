#include "support/tls_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace rad::test {

struct TlsClient::State {
    SSL_CTX* Context = nullptr;
    SSL* Ssl = nullptr;
    int Fd = -1;
    std::vector<std::uint8_t> Pending;
};

TlsClient::TlsClient(const std::string& caFile, const std::string& certificate, const std::string& key)
    : state_(std::make_unique<State>()) {
    state_->Context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(state_->Context, caFile.c_str(), nullptr);
    SSL_CTX_set_verify(state_->Context, SSL_VERIFY_PEER, nullptr);
    if (!certificate.empty()) {
        if (SSL_CTX_use_certificate_chain_file(state_->Context, certificate.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(state_->Context, key.c_str(), SSL_FILETYPE_PEM) != 1) {
            throw std::runtime_error("test client certificate " + certificate);
        }
    }
}

TlsClient::~TlsClient() {
    if (state_->Ssl != nullptr) SSL_free(state_->Ssl);
    if (state_->Fd >= 0) ::close(state_->Fd);
    SSL_CTX_free(state_->Context);
}

bool TlsClient::ConnectOnly(std::uint16_t port) {
    state_->Fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(state_->Fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
}

bool TlsClient::Connect(std::uint16_t port) {
    if (!ConnectOnly(port)) return false;
    timeval limit{5, 0};
    ::setsockopt(state_->Fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    state_->Ssl = SSL_new(state_->Context);
    SSL_set_fd(state_->Ssl, state_->Fd);
    if (SSL_connect(state_->Ssl) != 1) {
        ERR_clear_error();
        return false;
    }
    // Under TLS 1.3 the server judges the client's certificate after the client is done: its
    // refusal arrives as an alert on the first read.
    pollfd p{state_->Fd, POLLIN, 0};
    if (::poll(&p, 1, 300) > 0) {
        std::uint8_t byte = 0;
        const int rc = SSL_peek(state_->Ssl, &byte, 1);
        if (rc <= 0 && SSL_get_error(state_->Ssl, rc) != SSL_ERROR_WANT_READ) {
            ERR_clear_error();
            return false;
        }
    }
    return true;
}

bool TlsClient::Send(const std::vector<std::uint8_t>& bytes) {
    return SSL_write(state_->Ssl, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
}

std::vector<std::uint8_t> TlsClient::ReadPacket(int timeoutMs) {
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(state_->Fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::vector<std::uint8_t>& have = state_->Pending;
    for (int reads = 0; reads < 100; ++reads) {
        if (have.size() >= 4) {
            const std::size_t length = (std::size_t{have[2]} << 8) | have[3];
            if (have.size() >= length) {
                std::vector<std::uint8_t> packet(have.begin(), have.begin() + static_cast<std::ptrdiff_t>(length));
                have.erase(have.begin(), have.begin() + static_cast<std::ptrdiff_t>(length));
                return packet;
            }
        }
        std::uint8_t buffer[4096];
        const int rc = SSL_read(state_->Ssl, buffer, sizeof buffer);
        if (rc <= 0) {
            ERR_clear_error();
            return {};
        }
        have.insert(have.end(), buffer, buffer + rc);
    }
    return {};
}

bool TlsClient::ClosedByServer(int timeoutMs) {
    pollfd p{state_->Fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    std::uint8_t byte = 0;
    if (state_->Ssl == nullptr) return ::recv(state_->Fd, &byte, 1, MSG_PEEK) <= 0;
    const int rc = SSL_read(state_->Ssl, &byte, 1);
    ERR_clear_error();
    return rc <= 0;
}

void MakeTestCertificates(const std::string& directory) {
    const std::string command = std::string(RAD_SOURCE_DIR) + "/tests/support/make_test_certs.sh '" + directory + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("could not make the test certificates");
}

}  // namespace rad::test
