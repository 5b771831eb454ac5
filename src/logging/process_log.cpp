#include "logging/process_log.h"

#include <exception>
#include <mutex>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/profile.h"

namespace rad {

std::atomic<std::uint8_t> LogLevels{ErrorsOnly};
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

namespace {
std::atomic<bool> KeptClosed{false};
}  // namespace

void KeepProcessLogClosed() { KeptClosed.store(true); }

void OpenProcessLog() {
    if (KeptClosed.load(std::memory_order_relaxed)) return;
    if (ProcessLog.load(std::memory_order_acquire) != nullptr) return;
    std::lock_guard guard(CreationLock());
    if (ProcessLog.load(std::memory_order_relaxed) != nullptr) return;
    try {
        const std::string exePath = platform::ExecutablePath();
        ExeFileName = platform::FileNameOf(exePath);
        const std::string modulePath = platform::ModulePath();
        if (!modulePath.empty()) ModuleFileName = platform::FileNameOf(modulePath);
        if (ModuleFileName.empty()) return;
        const std::string exeDirectory = platform::DirectoryOf(exePath);
        auto* log = new ProcessLogSink(ProcessLogPattern(exeDirectory, ModuleFileName), ReadLogServerSetting(),
                                       ExeFileName, ModuleFileName, exeDirectory, LogKeepDays,
                                       [](std::string_view line) { platform::ReportOutsideLog(line); });
        ProcessLog.store(log, std::memory_order_release);
    } catch (...) {
        // No log this time; the next enabled WriteLog tries again.
    }
}

void CloseProcessLog() {
    std::lock_guard guard(CreationLock());
    delete ProcessLog.exchange(nullptr);
}

void FlushProcessLog() {
    if (ProcessLogSink* log = ProcessLog.load(std::memory_order_acquire)) log->Flush();
}

bool WriteNamedLog(std::string_view text, std::string_view name) {
    ProcessLogSink* log = ProcessLog.load(std::memory_order_acquire);
    if (log == nullptr) return false;
    try {
        return log->WriteStampedNamed(text, name);
    } catch (...) {
        return false;
    }
}

namespace {
std::atomic<LogEcho*> ErrorEcho{nullptr};
}  // namespace

void EchoErrorLines(LogEcho* echo) { ErrorEcho.store(echo, std::memory_order_release); }

bool ErrorLinesEchoed() { return ErrorEcho.load(std::memory_order_acquire) != nullptr; }

void WriteLog(std::string_view text, std::uint8_t level) {
    if (level == LevelError) {
        if (LogEcho* echo = ErrorEcho.load(std::memory_order_acquire)) {
            try {
                echo->Echo(text);
            } catch (...) {
            }
        }
    }
    if (!LogLevelEnabled(level)) return;
    OpenProcessLog();
    if (level == LevelError || level == LevelTrace) {
        ProcessLogSink* log = ProcessLog.load(std::memory_order_acquire);
        if (log == nullptr) return;
        try {
            log->WriteStamped(text);
        } catch (...) {
        }
    } else if (level == LevelQueue) {
        WriteNamedLog(text, "QUEUE");
    }
}

}  // namespace rad
