// TLS over TCP for the RADIUS-over-TLS transport, with the few operations it needs: a listening
// socket that hands over accepted connections, each with its handshake to finish, and the
// connection's reads and writes. Every client must show a certificate the CA file vouches for
// (and the CRL, when given, does not revoke), or the handshake fails; TLS 1.2 at least and no
// renegotiation. Where the build has no TLS library, Create says so and nothing else works.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/udp.h"

namespace rad::platform {

// Whether this build can serve TLS at all.
bool TlsAvailable();

// PEM files: the server's certificate (with its chain), its private key, the CA certificates
// clients' certificates must chain to, and an optional CRL (empty: none).
struct TlsFiles {
    std::string Certificate;
    std::string PrivateKey;
    std::string CAFile;
    std::string CRLFile;
};

// What is wrong with the dates of a PEM certificate file ("expired", "not yet valid"); empty when
// it is valid now (or cannot be read: loading it says that).
std::string TlsCertificateDates(const std::string& file);

class TlsConnection {
  public:
    virtual ~TlsConnection() = default;

    // Finishes the handshake within timeoutMs; false with why it failed (the client's
    // certificate refused, the time up, the peer gone).
    virtual bool Handshake(int timeoutMs, std::string& why) = 0;
    // What the client's certificate names it by: its DNS and IP subjectAltNames (an address as
    // AddressText writes it), or where it has none of those its subject's common name.
    virtual std::vector<std::string> PeerNames() const = 0;
    virtual SocketAddress Peer() const = 0;

    enum class Read { Data, Nothing, Closed };
    struct ReadResult {
        Read Outcome = Read::Closed;
        std::size_t Bytes = 0;
    };
    // Waits at most timeoutMs for bytes; Closed when the peer closed or the stream failed.
    virtual ReadResult Receive(std::span<std::uint8_t> buffer, int timeoutMs) = 0;
    // The whole of it, or false; any thread, beside the one that receives.
    virtual bool Send(std::span<const std::uint8_t> bytes) = 0;
    // Idempotent; Send and Receive fail afterwards.
    virtual void Close() = 0;
    // Wakes whatever waits on the connection (a handshake, a read), which then fails; any thread,
    // without waiting for the one that waits.
    virtual void Interrupt() = 0;
};

class TlsServer {
  public:
    virtual ~TlsServer() = default;
    // The files loaded and checked (the key matches the certificate); none, and why, if not.
    static std::unique_ptr<TlsServer> Create(const TlsFiles& files, std::string& error);

    virtual bool Listen(const SocketAddress& local) = 0;
    virtual SocketAddress LocalAddress() const = 0;
    // The next connection within timeoutMs, its handshake not yet begun; none if none came.
    virtual std::unique_ptr<TlsConnection> Accept(int timeoutMs) = 0;
    virtual void Close() = 0;
};

}  // namespace rad::platform
