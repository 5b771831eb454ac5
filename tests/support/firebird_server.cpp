#include "support/firebird_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include "support/temp_dir.h"

namespace rad::test {
namespace {

constexpr const char* ServerBinary = "/usr/sbin/firebird";
constexpr int ServerPort = 3050;

bool PortAccepts() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(ServerPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

std::string FirebirdServer::Unavailable() {
    if (::geteuid() != 0) return "a Firebird server needs root to start as its own user";
    if (!std::filesystem::exists(ServerBinary)) return "no Firebird server installed";
    if (::getpwnam("firebird") == nullptr) return "no firebird user";
    if (Password().empty()) return "no SYSDBA password file";
    if (PortAccepts()) return "port 3050 is taken by a server this test did not start";
    return {};
}

std::string FirebirdServer::Password() {
    const std::string text = ReadFile("/etc/firebird/3.0/SYSDBA.password");
    std::smatch match;
    if (std::regex_search(text, match, std::regex("ISC_PASSWORD=\"?([^\"\\n]*)\"?"))) return match[1];
    return {};
}

void FirebirdServer::HandOver(const std::string& directory) {
    const passwd* user = ::getpwnam("firebird");
    if (user == nullptr) return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        (void)::chown(entry.path().c_str(), user->pw_uid, user->pw_gid);
    }
    (void)::chown(directory.c_str(), user->pw_uid, user->pw_gid);
}

bool FirebirdServer::Start() {
    Stop();
    pid_ = ::fork();
    if (pid_ == 0) {
        const passwd* user = ::getpwnam("firebird");
        if (user == nullptr || ::setgid(user->pw_gid) != 0 || ::setuid(user->pw_uid) != 0) ::_exit(127);
        ::execl(ServerBinary, ServerBinary, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        if (PortAccepts()) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void FirebirdServer::Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void FirebirdServer::Freeze() {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void FirebirdServer::Thaw() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

int FirebirdServer::CutConnections() {
    int cut = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (...) {
            continue;
        }
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET ||
            ntohs(peer.sin_port) != ServerPort) {
            continue;
        }
        if (::shutdown(fd, SHUT_RDWR) == 0) ++cut;
    }
    return cut;
}

void FirebirdServer::Stop() {
    if (pid_ <= 0) return;
    Thaw();
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 40; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Kill();
}

}  // namespace rad::test
