#include "host/host.h"

#include "logging/format.h"
#include "logging/process_log.h"
#include "platform/console.h"
#include "platform/service_manager.h"

namespace rad {

std::atomic<tService_Task0*> HostTask{nullptr};
std::string VersionText;

tService_Task0::tService_Task0() { HostTask.store(this); }

tService_Task0::~tService_Task0() { HostTask.store(nullptr); }

std::string ComputeVersionText() {
    unsigned parts[4];
    if (!platform::ExecutableFileVersion(parts)) return {};
    return Format("%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
}

void ConsolePrint(std::string_view text) {
    WriteNamedLog(text, "service");
    const tService_Task0* host = HostTask.load();
    if (host == nullptr || !host->ConsoleQuiet) platform::WriteConsoleLine(text);
}

bool ReportServiceState(std::uint32_t state, std::uint32_t exitCode) {
    const tService_Task0* host = HostTask.load();
    return host != nullptr && platform::ReportStatus(host->StatusHandle, state, exitCode);
}

}  // namespace rad
