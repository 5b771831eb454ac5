#include "host/settings_vetting.h"

#include <algorithm>
#include <map>
#include <memory>

#include "database/database_section.h"
#include "platform/files.h"
#include "platform/holders.h"
#include "platform/udp.h"
#include "radius/packet_writer.h"
#include "settings/settings_check.h"

namespace rad {

namespace {

// Binding is the question itself: a socket binds only on an address of this host, and only to a
// port nobody holds.
bool CanBind(const std::string& ip, std::uint16_t port) {
    const auto address = platform::ParseIpAddress(ip);
    if (!address) return false;
    platform::NetworkLibrary network;
    platform::UdpSocket socket;
    return socket.Open(*address) && socket.Bind({*address, port});
}

}  // namespace

std::vector<std::string> SettingsFileProblems(const std::string& file,
                                              std::span<const std::uint16_t> ownPorts) {
    return VetSettingsFile(file, ownPorts).Problems;
}

VettedSettingsFile VetSettingsFile(const std::string& file, std::span<const std::uint16_t> ownPorts) {
    VettedSettingsFile vetted;
    if (!platform::FileExists(file)) {
        vetted.Problems = {std::string(ErrorPrefix) +
                           "no such file: the server would start with no NAS and no database"};
        return vetted;
    }
    vetted.Text = platform::ReadWholeFile(file);
    if (!vetted.Text) {
        vetted.Problems = {std::string(ErrorPrefix) +
                           "cannot be read: the server would start with no NAS and no database"};
        return vetted;
    }
    const std::string& text = *vetted.Text;
    SettingsProbe probe;
    probe.IsLocalAddress = [](const std::string& ip) { return CanBind(ip, 0); };
    // Beside the running server, its own ports and its embedded databases are no problem: a
    // restart frees them. It is known by its executable, the same file as this one.
    probe.PortFree = [ownPorts](const std::string& ip, std::uint16_t port) {
        return std::find(ownPorts.begin(), ownPorts.end(), port) != ownPorts.end() ||
               CanBind(ip, port) || platform::UdpPortHeldByThisProgram(port);
    };
    probe.PortHolder = [](std::uint16_t port) { return platform::UdpPortHolder(port); };
    // Each database is opened once, for all the check asks of it.
    auto findings = std::make_shared<std::map<std::string, DatabaseFindings>>();
    const auto examine = [findings](const DatabaseSection& section) -> const DatabaseFindings& {
        if (const auto known = findings->find(section.Name); known != findings->end()) return known->second;
        DatabaseFindings found;
        const bool embedded = LookupValue(section.Parameters, "SERVER").value_or("").empty();
        const std::string path = LookupValue(section.Parameters, "PATH").value_or("");
        if (!(embedded && platform::FileHeldByThisProgram(path))) found = ExamineDatabase(section.Parameters);
        return findings->emplace(section.Name, std::move(found)).first->second;
    };
    probe.DatabaseProblem = [examine](const DatabaseSection& section) { return examine(section).Problem; };
    probe.NasAddressCharacters = [examine](const DatabaseSection& section) {
        return examine(section).NasAddressCharacters;
    };
    std::vector<std::string> problems = CheckSettingsText(text, probe);
    if (platform::WritableByOthers(file)) {
        problems.push_back(std::string(WarningPrefix) + "writable by other users, " +
                           std::string(WritableSettingsRisk) + " (" +
                           platform::PrivateFileAdvice() + ")");
    }
    vetted.Problems = std::move(problems);
    return vetted;
}

std::string BindFailureCause(const std::string& ip, const char* key, std::uint16_t port) {
    if (!platform::ParseIpAddress(ip)) return "[SERVER] LocalIP: \"" + ip + "\" is no IPv4 or IPv6 address";
    if (!CanBind(ip, 0)) return "[SERVER] LocalIP: " + ip + " is not an address of this host";
    if (CanBind(ip, port)) return {};
    const std::string holder = platform::UdpPortHolder(port);
    return "[SERVER] " + std::string(key) + ": port " + std::to_string(port) + " on " + ip + " is taken" +
           (holder.empty() ? std::string() : " by " + holder);
}

std::size_t SettingsErrorCount(const std::vector<std::string>& problems) {
    return static_cast<std::size_t>(
        std::count_if(problems.begin(), problems.end(),
                      [](const std::string& p) { return !IsSettingsWarning(p); }));
}

}  // namespace rad
