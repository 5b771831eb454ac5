// The usage text as data: the commands every version has listed, in their words and order, then
// the ones of our own after them. PrintUsage prints it and the man page is generated from it, so a
// command is described in one place.
#pragma once

#include <string>
#include <string_view>

namespace rad {

struct UsageEntry {
    std::string_view Name;
    std::string_view Text;
};

// What follows the program's name in the usage's synopsis line.
inline constexpr std::string_view UsageSynopsis = " [install] | [uninstall] | [/?] | [run [-S]] | [kill]";

inline constexpr UsageEntry FixedUsage[] = {
    {"install", "add to system service list and run program as system service"},
    {"uninstall", "stop and remove program from system services list"},
    {"run", "run program as application (or as service if -S specified)"},
    {"kill", "stop already running service"},
    {"/?", "show this message"},
};

inline constexpr UsageEntry OwnUsage[] = {
    {"check", "check the settings file: each error and warning, status 1 on errors"},
    {"backup", "have the running service back up its embedded databases (see its log)"},
    {"reload", "have the running service read its settings again: status 1 when it refuses them"},
    {"-PATH:dir", "read dir's Radius.ini: as the first argument, or after run or check"},
    {"run -X", "debug run (or: debug): each request shown as answered; --nas, --user, --source narrow it"},
    {"--version", "show the version (--help and -h: this message)"},
};

// "\t" + the name in a field of ten + "- " + the text, as the fixed lines have always read.
inline std::string UsageLine(const UsageEntry& entry) {
    constexpr std::size_t NameField = 10;
    std::string line = "\t" + std::string(entry.Name);
    if (entry.Name.size() < NameField) line.append(NameField - entry.Name.size(), ' ');
    return line + "- " + std::string(entry.Text);
}

}  // namespace rad
