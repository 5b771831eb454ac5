// RADIUS over TLS on one address: a TCP port whose clients are NAS sections of Transport=tls,
// each known by the certificate it shows (its CA vouches for it, and it names what the section's
// CertificateName says) and by the address it connects from (the section's Source). One
// connection carries access, accounting and Status-Server; each reply goes back on the
// connection its request came on, and a connection that has closed takes its replies with it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/route.h"
#include "logging/sender_lines.h"
#include "platform/tls.h"
#include "settings/settings.h"

namespace rad {

class RadiusTransport;

// What one listener allows. A handshake must finish soon, or a stalled client would hold its place
// for nothing; an idle connection goes (a client that keeps one open probes it with Status-Server
// far more often than this); the bounds keep one source, or all of them, from taking every thread.
struct TlsLimits {
    int HandshakeMs = 5000;
    std::chrono::seconds Idle{120};
    std::size_t PerSource = 16;
    std::size_t Total = 256;
};

// How a connection's packets are handed on: the transport's door for packets of a known NAS.
class TlsListener {
  public:
    // The settings and lines must outlive the listener, as the transport must.
    TlsListener(RadiusTransport& transport, const Settings& settings, SenderLines& lines, TlsLimits limits = {});
    ~TlsListener();
    TlsListener(const TlsListener&) = delete;
    TlsListener& operator=(const TlsListener&) = delete;

    // 0 listening, -1 not, with why: the certificate files (error) or the bind (error empty).
    std::int32_t Listen(std::uint16_t port, const std::string& ip, std::string& error);
    platform::SocketAddress LocalAddress() const;
    // Stops accepting and ends every connection, waiting for their threads.
    void Close();
    std::size_t Connections() const;

  private:
    struct Connection;
    void Accept(const std::stop_token& stop);
    void Serve(Connection& connection, const std::stop_token& stop);
    // The first TLS NAS section reached from the address whose CertificateName the certificate
    // meets; -1 for none.
    std::int32_t NasFor(const platform::IpAddress& address, const std::vector<std::string>& names) const;
    // Ends the threads of connections that have finished.
    void Reap();

    RadiusTransport& transport_;
    const Settings& settings_;
    SenderLines& lines_;
    const TlsLimits limits_;
    std::unique_ptr<platform::TlsServer> server_;
    mutable std::mutex lock_;  // the connections and the counts by source
    std::list<std::unique_ptr<Connection>> connections_;
    std::map<platform::IpAddress, std::size_t> bySource_;
    std::jthread acceptor_;
};

// Whether a certificate naming these meets a CertificateName: exactly one of them, or any when
// none is asked for.
bool CertificateNameMatches(const std::vector<std::string>& names, const std::string& wanted);

}  // namespace rad
