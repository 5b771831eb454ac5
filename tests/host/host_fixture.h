// What the tests of the real executable share: a directory of its own with a copy of the
// executable, a stand-in for systemctl, settings for one NAS, and the manager's notify socket.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "logging/format.h"
#include "logging/win1251.h"
#include "platform/console_charset.h"
#include "radius/authenticator.h"
#include "radius/dictionary.h"
#include "radius/message_authenticator.h"
#include "radius/packet_writer.h"
#include "support/billing_db.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/udp_client.h"

namespace rad::test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline const std::vector<std::string> Usage = {
    "KALM Radius Automatic sevice v1.0.0.0",
    "",
    "Usage:",
    "radius-server [install] | [uninstall] | [/?] | [run [-S]] | [kill]",
    "\tinstall   - add to system service list and run program as system service",
    "\tuninstall - stop and remove program from system services list",
    "\trun       - run program as application (or as service if -S specified)",
    "\tkill      - stop already running service",
    "\t/?        - show this message",
    // The nine lines above as they have always read; the commands of our own after them.
    "\tcheck     - check the settings file: each error and warning, status 1 on errors",
    "\tbackup    - have the running service back up its embedded databases (see its log)",
    "\treload    - have the running service read its settings again: status 1 when it refuses them",
    "\t-PATH:dir - read dir's Radius.ini: as the first argument, or after run or check",
    "\trun -X    - debug run (or: debug): each request shown as answered; --nas, --user, --source narrow it",
    "\t--version - show the version (--help and -h: this message)",
};

// A stand-in for systemctl: it records its calls and keeps the service's state in a file.
inline constexpr const char* StandInSystemctl = R"(#!/bin/sh
echo "$*" >> "$STANDIN_DIR/calls"
case "$1" in
  is-active) state=$(cat "$STANDIN_DIR/state" 2>/dev/null || echo inactive); echo "$state"; [ "$state" = active ];;
  start) if [ -f "$STANDIN_DIR/refuse" ]; then cat "$STANDIN_DIR/refuse"; exit 1; fi
         echo active > "$STANDIN_DIR/state";;
  stop) echo inactive > "$STANDIN_DIR/state";;
esac
)";

// A stand-in for adduser: it records its calls, and refuses where told to.
inline constexpr const char* StandInAdduser = R"(#!/bin/sh
echo "$*" >> "$STANDIN_DIR/adduser"
if [ -f "$STANDIN_DIR/refuse-adduser" ]; then echo "adduser: refused"; exit 1; fi
)";

inline std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto end = text.find('\n', pos);
        lines.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return lines;
}

// A Status-Server of the NAS on 127.0.0.1, signed with its secret (the test settings' s3cret).
inline Bytes StatusServer(std::uint8_t identifier, const std::string& secret = "s3cret") {
    const AuthenticatorBytes auth = {identifier, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
    Md5Context md5;
    PacketWriter probe(CodeStatusServer, identifier, auth);
    probe.Add(AttrMessageAuthenticator, Bytes(16, 0));
    Bytes status = probe.Take();
    SignMessageAuthenticator(md5, status, secret);
    return status;
}

inline std::uint16_t FreeUdpPort() {
    platform::UdpSocket socket;
    socket.Open();
    socket.Bind({platform::IpAddress::V4(Loopback), 0});
    return socket.LocalAddress().Port;
}

class HostTest : public testing::Test {
  protected:
    HostTest() : executable_(dir_.File("radius-server")) {
        fs::copy_file(RAD_SERVER_EXECUTABLE, executable_);
        fs::create_directories(dir_.File("bin"));
        fs::create_directories(dir_.File("units"));
        WriteFile(dir_.File("bin/systemctl"), StandInSystemctl);
        fs::permissions(dir_.File("bin/systemctl"), fs::perms::owner_all);
        WriteFile(dir_.File("bin/adduser"), StandInAdduser);
        fs::permissions(dir_.File("bin/adduser"), fs::perms::owner_all);
    }

    std::map<std::string, std::string> Environment() const {
        return {{"PATH", dir_.File("bin") + ":" + std::getenv("PATH")},
                {"RADIUS_SERVICE_UNIT_DIR", dir_.File("units")},
                // A user no machine has, so install always makes it (through the stand-in).
                {"RADIUS_SERVICE_USER", "radius-test-user"},
                {"STANDIN_DIR", dir_.Path().string()}};
    }

    std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& arguments,
                                        std::map<std::string, std::string> extra = {}) {
        auto environment = Environment();
        environment.merge(extra);
        return std::make_unique<ChildProcess>(executable_, arguments, dir_.Path().string(),
                                              environment);
    }

    // Runs a command to its end and gives its console output, line by line; its exit status is
    // to be the one given.
    std::vector<std::string> Command(const std::vector<std::string>& arguments, int status = 0) {
        auto child = Start(arguments);
        EXPECT_EQ(child->Wait(20000), status) << arguments.front();
        return Split(child->Output());
    }

    std::vector<std::string> ServiceLog() const { return LogCapture(executable_).Lines("service"); }
    bool ServiceLogHas(const std::string& line) const {
        return LogCapture(executable_).Contains(line, "service");
    }
    std::string StandInCalls() const { return ReadFile(dir_.File("calls")); }
    std::string UnitFile() const { return dir_.File("units/Radius_Automatic_Sevice.service"); }

    struct Ports {
        std::uint16_t Access;
        std::uint16_t Accounting;
    };
    // Settings for one NAS on 127.0.0.1 (secret s3cret, with nasLines added) and this database
    // file, errors logged; more sections may follow.
    Ports WriteSettings(const std::string& database, const std::string& nasLines = "",
                        const std::string& more = "") {
        const Ports ports{FreeUdpPort(), FreeUdpPort()};
        WriteFile(dir_.File("Radius.ini"),
                  "[LOG]\nErrors=1\n[SERVER]\nLocalIP=127.0.0.1\nAccessPort=" +
                      std::to_string(ports.Access) +
                      "\nAccountingPort=" + std::to_string(ports.Accounting) +
                      "\n[NAS_1]\nNAS_IP=127.0.0.1\nSharedSecret=s3cret\nDBConnectionSec=DB\n" +
                      nasLines + "[DB]\nPATH=" + database +
                      "\nUSER_NAME=SYSDBA\nCHARSET=WIN1251\n" + more);
        return ports;
    }

    // The server needs a moment to come up: asks again until it answers, for a bounded time.
    static std::optional<Bytes> AskUntilAnswered(UdpClient& client, const Bytes& packet,
                                                 std::uint16_t port) {
        std::optional<Bytes> reply;
        for (int attempt = 0; attempt < 50 && !reply; ++attempt) {
            client.Send(packet, port);
            reply = client.Receive(200);
        }
        return reply;
    }

    TempDir dir_;
    std::string executable_;
};

// The service manager's end of the notify protocol.
class NotifySocket {
  public:
    // A receive gives up after waitSeconds.
    explicit NotifySocket(const std::string& path, long waitSeconds = 10) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        timeval timeout{waitSeconds, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~NotifySocket() { ::close(fd_); }
    std::string Receive() {
        char buffer[1024];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }

  private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace rad::test
