// A reload's outcome, left where the command that asked for it waits: systemctl reload runs
// `radius-server reload $MAINPID`, which signals the service and then waits for its word, so a
// refused reload fails systemctl reload and the journal says why. The word is a small file in the
// service's runtime folder (systemd names it in RUNTIME_DIRECTORY for the service and its reload
// command alike); without one, nothing is left and the command says to look in the log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rad {

struct ReloadOutcome {
    std::uint64_t Sequence = 0;  // counts the reloads of this run of the service, from 1
    bool Applied = false;
    std::string Text;  // what the log said of it, a line per line
};

// The file, when the service has a runtime folder.
std::optional<std::string> ReloadOutcomeFile();
// Written whole; nothing when there is no folder or it cannot be written.
void RecordReloadOutcome(const ReloadOutcome& outcome);
// The last recorded; none while there is none, or while it is being written.
std::optional<ReloadOutcome> ReadReloadOutcome();

}  // namespace rad
