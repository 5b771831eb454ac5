// The one process-wide log every subsystem reports through: WriteLog filters by level,
// WriteNamedLog writes a side file whatever the levels.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "logging/uni_log.h"

namespace rad {

inline constexpr std::uint8_t LevelError = 0;  // errors and database connection events
inline constexpr std::uint8_t LevelTrace = 1;  // the trace of requests, replies, database calls
inline constexpr std::uint8_t LevelQueue = 2;  // one statistics line per request, QUEUE file

// The enabled levels 0..7 as bits; errors only until the settings say otherwise. Set at the start
// and by a reload of the settings, read by every thread that logs.
extern std::atomic<std::uint8_t> LogLevels;
inline constexpr std::uint8_t ErrorsOnly = 1u << LevelError;
// Days of date folders the process log keeps (0: all); set with LogLevels.
extern int LogKeepDays;

inline bool LogLevelEnabled(std::uint8_t level) {
    return level <= 7 && (LogLevels.load(std::memory_order_relaxed) & (1u << level)) != 0;
}

extern std::atomic<ProcessLogSink*> ProcessLog;
// File part of the executable's path and of the module that holds the code.
extern std::string ExeFileName;
extern std::string ModuleFileName;

void WriteLog(std::string_view text, std::uint8_t level);

// Where the error lines (errors and database connection events) go as well, as they are written,
// whatever the levels: a debug run's terminal. Set once the server runs and cleared before the
// echo goes; none (always, without a debug run) costs an atomic load per error line.
class LogEcho {
  public:
    virtual ~LogEcho() = default;
    virtual void Echo(std::string_view line) = 0;
};
void EchoErrorLines(LogEcho* echo);
// Whether error lines are echoed now (a debug run's terminal, a service's journal).
bool ErrorLinesEchoed();
bool WriteNamedLog(std::string_view text, std::string_view name);
void OpenProcessLog();
// For a command that writes no log files (the settings check, which root may run beside the
// service: folders and files it made would be root's, and the service's records lost), and for
// install once it hands the log folder over. From then on the log is never opened again and its
// lines are dropped.
void KeepProcessLogClosed();
std::string ReadLogServerSetting();

// The process log's file pattern for an executable directory and module name.
std::string ProcessLogPattern(const std::string& exeDirectory, const std::string& moduleFileName);

// Returns once every record handed to the process log is in its file: before the process ends,
// and before a service reports itself stopped (it may be ended at once afterwards).
void FlushProcessLog();

// Destroys the process log (a test starts afresh with the next OpenProcessLog; install closes
// its own before the hand-over). The running server never calls it: its log lives as long as
// the process.
void CloseProcessLog();

}  // namespace rad
