// From /proc: which processes run our executable, the UDP sockets' inodes by local port, and each
// process's open descriptors. Another user's processes are seen only by root.
#include "platform/holders.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace rad::platform {
namespace {

namespace fs = std::filesystem;

std::string LinkTarget(const fs::path& link) {
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    return error ? std::string() : target.string();
}

// The processes other than this one, all of them or those whose executable is this one's.
std::vector<fs::path> OtherProcesses(bool ofThisProgram) {
    const std::string self = LinkTarget("/proc/self/exe");
    const std::string pid = std::to_string(::getpid());
    std::vector<fs::path> found;
    if (ofThisProgram && self.empty()) return found;
    std::error_code error;
    for (auto it = fs::directory_iterator("/proc", error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name == pid) continue;
        if (!ofThisProgram || LinkTarget(it->path() / "exe") == self) found.push_back(it->path());
    }
    return found;
}

// The first of the processes with a descriptor whose link reads so; none when none has one.
const fs::path* FirstHolder(const std::vector<fs::path>& processes, const std::set<std::string>& targets) {
    for (const fs::path& process : processes) {
        std::error_code error;
        for (auto it = fs::directory_iterator(process / "fd", error); !error && it != fs::directory_iterator();
             it.increment(error)) {
            if (targets.count(LinkTarget(it->path())) != 0) return &process;
        }
    }
    return nullptr;
}

// The descriptor links ("socket:[inode]") of the UDP sockets bound to the port.
std::set<std::string> UdpSocketsOn(std::uint16_t port) {
    // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...", the local
    // address as hexadecimal "ADDRESS:PORT".
    std::set<std::string> sockets;
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
                  inode)) {
                continue;
            }
            const auto colon = local.rfind(':');
            if (colon == std::string::npos) continue;
            if (std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port) sockets.insert("socket:[" + inode + "]");
        }
    }
    return sockets;
}

}  // namespace

bool UdpPortHeldByThisProgram(std::uint16_t port) {
    const std::vector<fs::path> processes = OtherProcesses(true);
    if (processes.empty()) return false;
    const std::set<std::string> sockets = UdpSocketsOn(port);
    return !sockets.empty() && FirstHolder(processes, sockets) != nullptr;
}

bool FileHeldByThisProgram(const std::string& path) {
    std::error_code error;
    const fs::path canonical = fs::canonical(path, error);
    if (error) return false;
    const std::vector<fs::path> processes = OtherProcesses(true);
    return !processes.empty() && FirstHolder(processes, {canonical.string()}) != nullptr;
}

std::string UdpPortHolder(std::uint16_t port) {
    const std::set<std::string> sockets = UdpSocketsOn(port);
    if (sockets.empty()) return {};
    const std::vector<fs::path> processes = OtherProcesses(false);
    const fs::path* holder = FirstHolder(processes, sockets);
    if (holder == nullptr) return {};
    std::ifstream comm(*holder / "comm");
    std::string name;
    std::getline(comm, name);
    return "process " + holder->filename().string() + (name.empty() ? std::string() : " (" + name + ")");
}

}  // namespace rad::platform
