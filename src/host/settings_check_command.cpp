#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/host.h"
#include "host/settings_vetting.h"
#include "settings/settings.h"
#include "settings/settings_check.h"

namespace rad {

int CheckSettingsCommand(const std::vector<std::string>& arguments) {
    const std::string file = SettingsFileOf(arguments);
    const std::vector<std::string> problems = SettingsFileProblems(file);
    for (const auto& problem : problems) ConsolePrint(file + ": " + problem);
    const std::size_t failing = SettingsErrorCount(problems);
    const std::size_t warnings = problems.size() - failing;
    std::string verdict = failing == 0 ? std::string("OK") : std::to_string(failing) + " error(s)";
    if (warnings > 0) verdict += ", " + std::to_string(warnings) + " warning(s)";
    ConsolePrint("Settings check of " + file + ": " + verdict);
    return SettingsCheckStatus(problems);
}

}  // namespace rad
