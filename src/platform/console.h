// The console: its control events (Ctrl+C and the like) and detaching from it.
#pragma once

#include <functional>
#include <string_view>

namespace rad::platform {

// Event codes as the host knows them: 0 Ctrl+C, 1 Ctrl+Break, 2 console closed, 5 logoff,
// 6 shutdown; and ConsoleBackupEvent, a backup asked (SIGUSR1 on POSIX; Windows has no such
// console event).
using ConsoleHandler = std::function<bool(int event)>;
inline constexpr int ConsoleBackupEvent = 128;

// Gives Ctrl+C its ordinary meaning back for this process.
bool RestoreDefaultConsoleControl();
// Adds the handler; it runs on a thread the system (or this layer) provides, never inside a
// signal handler.
bool AddConsoleControlHandler(ConsoleHandler handler);
// After this a further event gets the system's default handling.
void RemoveConsoleControlHandler();
void DetachConsole();
// A closed terminal or pipe (`run | head -3`) makes the console's writes fail, never the process
// end: a server keeps serving whoever reads its output. Called before any thread exists.
void KeepRunningWhenOutputCloses();

// Writes the bytes as they are, and a line break.
void WriteConsoleLine(std::string_view text);
// Says a line where an operator sees it when the log cannot: standard error (the service
// manager's log for a service), else the system log.
void ReportOutsideLog(std::string_view text);

// Whether standard error is the service manager's journal (systemd says so in JOURNAL_STREAM):
// there a service's own lines reach the operator who asks `journalctl` or `systemctl status`.
bool StandardErrorIsJournal();
// A line to standard error, in the terminal's character set, as the console's lines are.
void WriteErrorLine(std::string_view text);

// The version embedded in the executable, as four numbers; false when there is none.
bool ExecutableFileVersion(unsigned (&parts)[4]);

}  // namespace rad::platform
