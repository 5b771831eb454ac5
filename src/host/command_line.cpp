#include "host/command_line.h"

#include "common/ascii.h"
#include "settings/settings.h"

namespace rad {

bool RunAsksForService(const std::vector<std::string>& arguments) {
    return arguments.size() > 1 && UpperAscii(arguments[0]) == "RUN" && arguments[1] == "-S";
}

std::optional<std::size_t> SettingsArgumentIndex(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return std::nullopt;
    if (IsPathArgument(arguments[0])) return 0;
    const std::string command = UpperAscii(arguments[0]);
    if (command == "CHECK") {
        if (arguments.size() > 1 && IsPathArgument(arguments[1])) return 1;
        return std::nullopt;
    }
    // The service started through its manager reads what its registration names, not this.
    if ((command == "RUN" && !RunAsksForService(arguments)) || command == "DEBUG") {
        for (std::size_t i = 1; i < arguments.size(); ++i) {
            if (IsPathArgument(arguments[i])) return i;
        }
    }
    return std::nullopt;
}

std::string SettingsFileOf(const std::vector<std::string>& arguments) {
    const auto index = SettingsArgumentIndex(arguments);
    return LocateSettingsFile(index ? arguments[*index] : std::string());
}

HelpRequest HelpRequestOf(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return HelpRequest::Usage;
    const std::string first = UpperAscii(arguments[0]);
    if (first == "/?" || first == "--HELP" || first == "-H") return HelpRequest::Usage;
    if (first == "--VERSION") return HelpRequest::Version;
    return HelpRequest::None;
}

}  // namespace rad
