// From the IP helper's table of UDP endpoints with their owning processes, and each owner's image.
#include "platform/holders.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstring>
#include <string>
#include <vector>

namespace rad::platform {
namespace {

std::string ImageOf(DWORD pid) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return {};
    char path[MAX_PATH * 2] = {};
    DWORD size = sizeof path;
    const bool known = ::QueryFullProcessImageNameA(process, 0, path, &size) != 0;
    ::CloseHandle(process);
    return known ? std::string(path, size) : std::string();
}

}  // namespace

bool UdpPortHeldByThisProgram(std::uint16_t port) {
    char self[MAX_PATH * 2] = {};
    if (::GetModuleFileNameA(nullptr, self, sizeof self) == 0) return false;
    ULONG size = 0;
    if (::GetExtendedUdpTable(nullptr, &size, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0) != ERROR_INSUFFICIENT_BUFFER) {
        return false;
    }
    std::vector<unsigned char> buffer(size);
    auto* table = reinterpret_cast<MIB_UDPTABLE_OWNER_PID*>(buffer.data());
    if (::GetExtendedUdpTable(table, &size, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0) != NO_ERROR) return false;
    const DWORD own = ::GetCurrentProcessId();
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_UDPROW_OWNER_PID& row = table->table[i];
        if (ntohs(static_cast<u_short>(row.dwLocalPort)) != port || row.dwOwningPid == own) continue;
        if (_stricmp(ImageOf(row.dwOwningPid).c_str(), self) == 0) return true;
    }
    return false;
}

bool FileHeldByThisProgram(const std::string&) { return false; }

std::string UdpPortHolder(std::uint16_t port) {
    ULONG size = 0;
    if (::GetExtendedUdpTable(nullptr, &size, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0) != ERROR_INSUFFICIENT_BUFFER) {
        return {};
    }
    std::vector<unsigned char> buffer(size);
    auto* table = reinterpret_cast<MIB_UDPTABLE_OWNER_PID*>(buffer.data());
    if (::GetExtendedUdpTable(table, &size, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0) != NO_ERROR) return {};
    const DWORD own = ::GetCurrentProcessId();
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_UDPROW_OWNER_PID& row = table->table[i];
        if (ntohs(static_cast<u_short>(row.dwLocalPort)) != port || row.dwOwningPid == own) continue;
        const std::string image = ImageOf(row.dwOwningPid);
        const std::string name = image.substr(image.find_last_of("\\/") + 1);
        return "process " + std::to_string(row.dwOwningPid) + (name.empty() ? std::string() : " (" + name + ")");
    }
    return {};
}

}  // namespace rad::platform
