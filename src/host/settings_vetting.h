// A settings file vetted as the check does it, for the check command and for a reload.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rad {

// The file's text as it was read, and its problems, errors and warnings, each as the check says
// it; no text when it could not be read. A reload loads the text it vetted.
struct VettedSettingsFile {
    std::optional<std::string> Text;
    std::vector<std::string> Problems;
};
VettedSettingsFile VetSettingsFile(const std::string& file, std::span<const std::uint16_t> ownPorts = {});

// The file's problems, errors and warnings, each as the check says it. ownPorts: ports this
// process holds itself and gives up before it binds anew (a reload's), taken as free; so are the
// ports and the embedded databases another process of this executable (the running server) holds.
std::vector<std::string> SettingsFileProblems(const std::string& file, std::span<const std::uint16_t> ownPorts = {});
// Why a port could not be bound on an address, as the check would say it ("[SERVER] key: ..."):
// no address, not this host's, or taken (by whom, where the system says); empty when none of
// these is so any more.
std::string BindFailureCause(const std::string& ip, const char* key, std::uint16_t port);
// How many of them are errors rather than warnings.
std::size_t SettingsErrorCount(const std::vector<std::string>& problems);

}  // namespace rad
