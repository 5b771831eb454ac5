// The Windows executable is built without a TLS library for now: TLS is refused at the start.
#include "platform/tls.h"

namespace rad::platform {

bool TlsAvailable() { return false; }

std::string TlsCertificateDates(const std::string&) { return {}; }

std::unique_ptr<TlsServer> TlsServer::Create(const TlsFiles&, std::string& error) {
    error = "this build has no TLS";
    return nullptr;
}

}  // namespace rad::platform
