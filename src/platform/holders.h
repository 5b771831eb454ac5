// Whether another process of this very executable (the running server, when the settings check
// runs beside it) holds a port or a file, so the check can tell its own server's hold from
// another program's.
#pragma once

#include <cstdint>
#include <string>

namespace rad::platform {

// Whether a process other than this one, running the same executable file, holds a UDP socket
// bound to the port (on any address). False where the system does not say.
bool UdpPortHeldByThisProgram(std::uint16_t port);
// The same for an open file (Linux; false on Windows, which does not say cheaply).
bool FileHeldByThisProgram(const std::string& path);
// Who holds a UDP socket bound to the port, whatever its program: "process 4242 (name)"; empty
// where the system does not say (on Linux another user's processes are seen by root only).
std::string UdpPortHolder(std::uint16_t port);

}  // namespace rad::platform
