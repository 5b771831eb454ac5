// What a command line asks before any command runs: where its settings are, and whether it only
// asks for help or the version (which write no log).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace rad {

// The argument that names the settings folder ("-PATH:dir"): the first argument, as ever; after
// check, the second; after a console run (run, run -X, debug), the first -PATH among the later ones.
// None: the executable's folder.
std::optional<std::size_t> SettingsArgumentIndex(const std::vector<std::string>& arguments);
// The settings file the command line names.
std::string SettingsFileOf(const std::vector<std::string>& arguments);

enum class HelpRequest { None, Usage, Version };
// No argument, "/?", "--help", "-h" (the usage) or "--version": nothing but a text to print.
HelpRequest HelpRequestOf(const std::vector<std::string>& arguments);

// "run" followed by "-S", exactly: the service started through its manager.
bool RunAsksForService(const std::vector<std::string>& arguments);

}  // namespace rad
