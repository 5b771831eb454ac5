#include "logging/process_log.h"

#include <exception>
#include <mutex>

#include "logging/write_failures.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/profile.h"

namespace rad {

std::uint8_t LogLevels = ErrorsOnly;
int LogKeepDays = 0;
std::atomic<ProcessLogSink*> ProcessLog{nullptr};
std::string ExeFileName;
std::string ModuleFileName;

namespace {

std::mutex& CreationLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

std::string ProcessLogPattern(const std::string& exeDirectory, const std::string& moduleFileName) {
    const char sep = platform::PathSeparator();
    // Directory and module name stay quoted so none of their letters reads as a date element.
    return "\"" + exeDirectory + "Logs" + sep + "\"YYYY\"_\"MM\"_\"DD\"" + sep + "\"HH\"_" +
           moduleFileName + ".log\"";
}

std::string ReadLogServerSetting() {
    const std::string ini = platform::ChangeExtension(platform::ExecutablePath(), ".ini");
    return platform::ReadProfileString(ini, "Debug", ModuleFileName, "");
}

void OpenProcessLog() {
    if (ProcessLog.load(std::memory_order_acquire) != nullptr) return;
    std::lock_guard guard(CreationLock());
    if (ProcessLog.load(std::memory_order_relaxed) != nullptr) return;
    try {
        const std::string exePath = platform::ExecutablePath();
        ExeFileName = platform::FileNameOf(exePath);
        const std::string modulePath = platform::ModulePath();
        if (!modulePath.empty()) ModuleFileName = platform::FileNameOf(modulePath);
        if (ModuleFileName.empty()) return;
        auto* log = new ProcessLogSink(ProcessLogPattern(platform::DirectoryOf(exePath), ModuleFileName),
                                ReadLogServerSetting(), ExeFileName, ModuleFileName, LogKeepDays);
        ProcessLog.store(log, std::memory_order_release);
    } catch (...) {
        // No log this time; the next enabled WriteLog tries again.
    }
}

void CloseProcessLog() {
    std::lock_guard guard(CreationLock());
    delete ProcessLog.exchange(nullptr);
}

namespace {

// Whether the process log takes its records; said outside it when it stops and starts again.
WriteFailureWatch& FailureWatch() {
    static WriteFailureWatch watch([](std::string_view line) { platform::ReportOutsideLog(line); });
    return watch;
}

// Tells the watch how a record fared, and puts its line about a loss into the log once writing
// works again.
bool Watched(ProcessLogSink& log, bool written) {
    WriteFailureWatch& watch = FailureWatch();
    if (written && !watch.Failing()) return true;
    const std::string line = watch.Record(written, log.GetFileName());
    if (!line.empty()) log.WriteStamped(line);
    return written;
}

}  // namespace

bool WriteNamedLog(std::string_view text, std::string_view name) {
    ProcessLogSink* log = ProcessLog.load(std::memory_order_acquire);
    if (log == nullptr) return false;
    try {
        return Watched(*log, log->WriteStampedNamed(text, name));
    } catch (...) {
        return false;
    }
}

void WriteLog(std::string_view text, std::uint8_t level) {
    if (!LogLevelEnabled(level)) return;
    OpenProcessLog();
    if (level == LevelError || level == LevelTrace) {
        ProcessLogSink* log = ProcessLog.load(std::memory_order_acquire);
        if (log == nullptr) return;
        try {
            Watched(*log, log->WriteStamped(text));
        } catch (...) {
        }
    } else if (level == LevelQueue) {
        WriteNamedLog(text, "QUEUE");
    }
}

}  // namespace rad
