#include "host/reload_outcome.h"

#include <cstdlib>
#include <fstream>

#include "platform/files.h"

namespace rad {
namespace {

// The last line: a file without it is still being written.
constexpr const char* EndMark = "end";

}  // namespace

std::optional<std::string> ReloadOutcomeFile() {
    const char* folder = std::getenv("RUNTIME_DIRECTORY");
    if (folder == nullptr || *folder == '\0') return std::nullopt;
    std::string path(folder);
    // systemd may name several folders, separated by colons: the first is the unit's own.
    if (const auto colon = path.find(':'); colon != std::string::npos) path.resize(colon);
    return path + platform::PathSeparator() + "reload-outcome";
}

void RecordReloadOutcome(const ReloadOutcome& outcome) {
    const auto file = ReloadOutcomeFile();
    if (!file) return;
    std::ofstream out(*file, std::ios::trunc | std::ios::binary);
    out << outcome.Sequence << (outcome.Applied ? " applied\n" : " refused\n") << outcome.Text << "\n" << EndMark << "\n";
}

std::optional<ReloadOutcome> ReadReloadOutcome() {
    const auto file = ReloadOutcomeFile();
    if (!file) return std::nullopt;
    const auto text = platform::ReadWholeFile(*file);
    if (!text) return std::nullopt;
    const std::string end = std::string("\n") + EndMark + "\n";
    const auto first = text->find('\n');
    if (first == std::string::npos || !text->ends_with(end)) return std::nullopt;
    ReloadOutcome outcome;
    const std::string head = text->substr(0, first);
    const auto blank = head.find(' ');
    if (blank == std::string::npos) return std::nullopt;
    outcome.Sequence = std::strtoull(head.substr(0, blank).c_str(), nullptr, 10);
    outcome.Applied = head.substr(blank + 1) == "applied";
    const std::size_t from = first + 1;
    const std::size_t to = text->size() - end.size();
    outcome.Text = from < to ? text->substr(from, to - from) : std::string();
    return outcome;
}

}  // namespace rad
