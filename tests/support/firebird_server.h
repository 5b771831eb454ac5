// A Firebird server of the test's own on 127.0.0.1, started as the firebird user and ended by
// its PID. Tests skip themselves where the machine cannot run one.
#pragma once

#include <string>

#include <sys/types.h>

namespace rad::test {

class FirebirdServer {
public:
    FirebirdServer() = default;
    ~FirebirdServer() { Stop(); }
    FirebirdServer(const FirebirdServer&) = delete;
    FirebirdServer& operator=(const FirebirdServer&) = delete;

    // Why no server can run here, or empty when one can.
    static std::string Unavailable();
    // Starts the server and waits (bounded) until it accepts connections.
    bool Start();
    // Ends the server abruptly, as a crash or a pulled cable would.
    void Kill();
    // Stops the server in its tracks (it keeps its connections but answers nothing), and lets it
    // go on.
    void Freeze();
    void Thaw();
    // Cuts this process's connections to the server on the client's side, as a broken link
    // would: the server sees them end and goes on. Returns how many it cut.
    static int CutConnections();
    void Stop();

    // The SYSDBA password the package set up.
    static std::string Password();
    // Makes a database file reachable for the server's user.
    static void HandOver(const std::string& directory);

private:
    pid_t pid_ = -1;
};

}  // namespace rad::test
