// TLS with OpenSSL on non-blocking sockets: every wait is a poll with a bound, so no peer can hold
// a thread longer than the caller allows.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <mutex>

#include "platform/socket_address_conversion.h"
#include "platform/tls.h"

namespace rad::platform {
namespace {

// How long a reply may wait for room in the socket before its connection is given up.
constexpr int SendWaitMs = 2000;
constexpr int ListenBacklog = 128;

std::string OpenSslError() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown TLS error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

struct ContextFree {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslFree {
    void operator()(SSL* s) const { SSL_free(s); }
};

bool WaitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs) > 0;
}

int RemainingMs(std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

std::string AsnText(const ASN1_STRING* s) {
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                       static_cast<std::size_t>(ASN1_STRING_length(s)));
}

class OpenSslConnection final : public TlsConnection {
  public:
    OpenSslConnection(SSL* ssl, int fd, SocketAddress peer) : ssl_(ssl), socket_(fd), peer_(peer) {}
    ~OpenSslConnection() override {
        Close();
        ::close(socket_);
    }

    bool Handshake(int timeoutMs, std::string& why) override {
        std::lock_guard guard(lock_);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (closed_) return Fail(why, "closed");
            const int rc = SSL_accept(ssl_.get());
            if (rc == 1) return true;
            const int error = SSL_get_error(ssl_.get(), rc);
            short events = 0;
            if (error == SSL_ERROR_WANT_READ) events = POLLIN;
            if (error == SSL_ERROR_WANT_WRITE) events = POLLOUT;
            if (events == 0) {
                const long verified = SSL_get_verify_result(ssl_.get());
                if (verified != X509_V_OK) return Fail(why, X509_verify_cert_error_string(verified));
                return Fail(why, error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN
                                     ? std::string("the peer closed the connection")
                                     : OpenSslError());
            }
            const int left = RemainingMs(until);
            if (left == 0 || !WaitFor(socket_, events, left)) return Fail(why, "the handshake did not finish in time");
        }
    }

    std::vector<std::string> PeerNames() const override {
        std::vector<std::string> names;
        X509* cert = SSL_get0_peer_certificate(ssl_.get());
        if (cert == nullptr) return names;
        auto* alt = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
        for (int i = 0; alt != nullptr && i < sk_GENERAL_NAME_num(alt); ++i) {
            const GENERAL_NAME* name = sk_GENERAL_NAME_value(alt, i);
            if (name->type == GEN_DNS) names.push_back(AsnText(name->d.dNSName));
            if (name->type == GEN_IPADD) {
                const ASN1_OCTET_STRING* ip = name->d.iPAddress;
                const unsigned char* bytes = ASN1_STRING_get0_data(ip);
                if (ASN1_STRING_length(ip) == 4) {
                    names.push_back(AddressText(IpAddress::V4((std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                                                              (std::uint32_t{bytes[2]} << 8) | bytes[3])));
                } else if (ASN1_STRING_length(ip) == 16) {
                    IpAddress::Octets octets{};
                    std::copy(bytes, bytes + 16, octets.begin());
                    names.push_back(AddressText(IpAddress::V6(octets)));
                }
            }
        }
        GENERAL_NAMES_free(alt);
        if (!names.empty()) return names;
        const X509_NAME* subject = X509_get_subject_name(cert);
        const int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
        if (at >= 0) names.push_back(AsnText(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at))));
        return names;
    }

    SocketAddress Peer() const override { return peer_; }

    ReadResult Receive(std::span<std::uint8_t> buffer, int timeoutMs) override {
        for (int pass = 0; pass < 2; ++pass) {
            {
                std::lock_guard guard(lock_);
                if (closed_) return {};
                const int rc = SSL_read(ssl_.get(), buffer.data(), static_cast<int>(buffer.size()));
                if (rc > 0) return {Read::Data, static_cast<std::size_t>(rc)};
                const int error = SSL_get_error(ssl_.get(), rc);
                if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return {};
                ERR_clear_error();
            }
            // Waits outside the lock: a reply may go out meanwhile.
            if (pass == 0 && !WaitFor(socket_, POLLIN, timeoutMs)) break;
        }
        return {Read::Nothing, 0};
    }

    bool Send(std::span<const std::uint8_t> bytes) override {
        std::lock_guard guard(lock_);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(SendWaitMs);
        for (;;) {
            if (closed_) return false;
            const int rc = SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size()));
            if (rc > 0) return true;
            const int error = SSL_get_error(ssl_.get(), rc);
            short events = 0;
            if (error == SSL_ERROR_WANT_READ) events = POLLIN;
            if (error == SSL_ERROR_WANT_WRITE) events = POLLOUT;
            ERR_clear_error();
            if (events == 0 || !WaitFor(socket_, events, RemainingMs(until))) {
                CloseLocked();
                return false;
            }
        }
    }

    void Close() override {
        std::lock_guard guard(lock_);
        CloseLocked();
    }

    void Interrupt() override { ::shutdown(socket_, SHUT_RDWR); }

  private:
    bool Fail(std::string& why, std::string text) {
        why = std::move(text);
        ERR_clear_error();
        return false;
    }
    // The descriptor itself is closed only with the object, so a wait on it, or an Interrupt,
    // never meets another socket that took its number.
    void CloseLocked() {
        if (closed_) return;
        if (SSL_is_init_finished(ssl_.get())) SSL_shutdown(ssl_.get());
        ERR_clear_error();
        ::shutdown(socket_, SHUT_RDWR);
        closed_ = true;
    }

    std::mutex lock_;  // OpenSSL takes one call at a time on a connection
    std::unique_ptr<SSL, SslFree> ssl_;
    const int socket_;
    bool closed_ = false;
    const SocketAddress peer_;
};

class OpenSslServer final : public TlsServer {
  public:
    explicit OpenSslServer(SSL_CTX* context) : context_(context) {}
    ~OpenSslServer() override { Close(); }

    bool Listen(const SocketAddress& local) override {
        Close();
        const bool v6 = !local.Address.IsV4();
        const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        fd_ = fd;
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (v6) {
            const int only = 0;
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        }
        const SystemAddress address = ToSystemAddress(local, v6);
        return address.Length != 0 && ::bind(fd, address.Pointer(), address.Length) == 0 &&
               ::listen(fd, ListenBacklog) == 0;
    }

    SocketAddress LocalAddress() const override {
        sockaddr_storage storage{};
        socklen_t length = sizeof storage;
        if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return {};
        return FromSystemAddress(storage);
    }

    std::unique_ptr<TlsConnection> Accept(int timeoutMs) override {
        if (fd_ < 0 || !WaitFor(fd_, POLLIN, timeoutMs)) return nullptr;
        sockaddr_storage storage{};
        socklen_t length = sizeof storage;
        const int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&storage), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return nullptr;
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        SSL* ssl = SSL_new(context_.get());
        if (ssl == nullptr || SSL_set_fd(ssl, fd) != 1) {
            SSL_free(ssl);
            ::close(fd);
            ERR_clear_error();
            return nullptr;
        }
        return std::make_unique<OpenSslConnection>(ssl, fd, FromSystemAddress(storage));
    }

    void Close() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    std::unique_ptr<SSL_CTX, ContextFree> context_;
    int fd_ = -1;
};

}  // namespace

bool TlsAvailable() { return true; }

std::string TlsCertificateDates(const std::string& file) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(file.c_str(), "r"), &BIO_free);
    if (!bio) {
        ERR_clear_error();
        return {};
    }
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                     &X509_free);
    ERR_clear_error();
    if (!cert) return {};
    if (X509_cmp_current_time(X509_get0_notAfter(cert.get())) < 0) return "expired";
    if (X509_cmp_current_time(X509_get0_notBefore(cert.get())) > 0) return "not yet valid";
    return {};
}

std::unique_ptr<TlsServer> TlsServer::Create(const TlsFiles& files, std::string& error) {
    // A peer that resets the connection while a reply is written must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::unique_ptr<SSL_CTX, ContextFree> context(SSL_CTX_new(TLS_server_method()));
    SSL_CTX* c = context.get();
    const auto failed = [&](const std::string& what) {
        error = what + ": " + OpenSslError();
        return nullptr;
    };
    if (c == nullptr) return failed("TLS context");
    SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
    SSL_CTX_set_options(c, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // No anonymous, unencrypted or broken suites; TLS 1.3's own are all fit.
    if (SSL_CTX_set_cipher_list(c, "HIGH:!aNULL:!eNULL:!MD5:!RC4:!3DES") != 1) return failed("cipher list");
    // No session tickets or cache: each connection shows its certificate anew.
    SSL_CTX_set_num_tickets(c, 0);
    SSL_CTX_set_session_cache_mode(c, SSL_SESS_CACHE_OFF);
    if (SSL_CTX_use_certificate_chain_file(c, files.Certificate.c_str()) != 1) return failed(files.Certificate);
    if (SSL_CTX_use_PrivateKey_file(c, files.PrivateKey.c_str(), SSL_FILETYPE_PEM) != 1) {
        if (ERR_GET_REASON(ERR_peek_last_error()) == X509_R_KEY_VALUES_MISMATCH) {
            ERR_clear_error();
            error = "the private key " + files.PrivateKey + " does not match the certificate " + files.Certificate;
            return nullptr;
        }
        return failed(files.PrivateKey);
    }
    if (SSL_CTX_load_verify_locations(c, files.CAFile.c_str(), nullptr) != 1) return failed(files.CAFile);
    if (STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(files.CAFile.c_str())) SSL_CTX_set_client_CA_list(c, names);
    if (!files.CRLFile.empty()) {
        X509_STORE* store = SSL_CTX_get_cert_store(c);
        X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_file());
        if (lookup == nullptr || X509_load_crl_file(lookup, files.CRLFile.c_str(), X509_FILETYPE_PEM) <= 0)
            return failed(files.CRLFile);
        X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK);
    }
    SSL_CTX_set_verify(c, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    return std::make_unique<OpenSslServer>(context.release());
}

}  // namespace rad::platform
