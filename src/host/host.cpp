#include "host/host.h"

#include "logging/format.h"
#include "logging/process_log.h"
#include "platform/console.h"
#include "platform/service_manager.h"

namespace rad {

std::atomic<Host*> ActiveHost{nullptr};
std::string VersionText;

Host::Host() { ActiveHost.store(this); }

Host::~Host() { ActiveHost.store(nullptr); }

std::string ComputeVersionText() {
    unsigned parts[4];
    if (!platform::ExecutableFileVersion(parts)) return {};
    return Format("%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
}

void ConsolePrint(std::string_view text) {
    WriteNamedLog(text, "service");
    const Host* host = ActiveHost.load();
    if (host == nullptr || !host->ConsoleQuiet) platform::WriteConsoleLine(text);
    else if (host->ToJournal) platform::WriteErrorLine(text);
}

void SayToOperator(std::string_view text) {
    WriteLog(text, LevelError);
    // Where error lines are echoed, the echo has shown it already: once is enough.
    if (ErrorLinesEchoed()) {
        WriteNamedLog(text, "service");
    } else {
        ConsolePrint(text);
    }
}

bool ReportServiceText(const std::string& text) {
    const Host* host = ActiveHost.load();
    return host != nullptr && platform::ReportStatusText(host->StatusHandle, text);
}

bool ReportServiceState(std::uint32_t state, std::uint32_t exitCode) {
    const Host* host = ActiveHost.load();
    return host != nullptr && platform::ReportStatus(host->StatusHandle, state, exitCode);
}

}  // namespace rad
