#include <windows.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/console.h"
#include "platform/console_charset.h"

namespace rad::platform {
namespace {

std::mutex HandlerLock;
ConsoleHandler Handler;

BOOL WINAPI HandlerThunk(DWORD event) {
    ConsoleHandler handler;
    {
        std::lock_guard guard(HandlerLock);
        handler = Handler;
    }
    return handler && handler(static_cast<int>(event)) ? TRUE : FALSE;
}

}  // namespace

bool RestoreDefaultConsoleControl() { return ::SetConsoleCtrlHandler(nullptr, FALSE) != 0; }

bool AddConsoleControlHandler(ConsoleHandler handler) {
    {
        std::lock_guard guard(HandlerLock);
        Handler = std::move(handler);
    }
    return ::SetConsoleCtrlHandler(HandlerThunk, TRUE) != 0;
}

void RemoveConsoleControlHandler() { ::SetConsoleCtrlHandler(HandlerThunk, FALSE); }

void DetachConsole() { ::FreeConsole(); }

// A write to a closed pipe fails with an error here; no signal ends the process.
void KeepRunningWhenOutputCloses() {}

bool ExecutableFileVersion(unsigned (&parts)[4]) {
    char path[1024];
    const DWORD n = ::GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path) return false;
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeA(path, &ignored);
    if (size == 0) return false;
    std::string data(size, '\0');
    if (!::GetFileVersionInfoA(path, 0, size, data.data())) return false;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!::VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &length) || info == nullptr) return false;
    parts[0] = HIWORD(info->dwFileVersionMS);
    parts[1] = LOWORD(info->dwFileVersionMS);
    parts[2] = HIWORD(info->dwFileVersionLS);
    parts[3] = LOWORD(info->dwFileVersionLS);
    return true;
}

void ReportOutsideLog(std::string_view text) {
    std::string line = ConsoleText(text);
    line += "\r\n";
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    if (error != nullptr && error != INVALID_HANDLE_VALUE &&
        ::WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
        written == line.size()) {
        return;
    }
    // The event source is the executable's file name: no registration needed to be read.
    char path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string exe(path, length);
    const HANDLE source = ::RegisterEventSourceA(nullptr, exe.substr(exe.find_last_of("\\/") + 1).c_str());
    if (source == nullptr) return;
    const std::string message(text);
    const char* strings[] = {message.c_str()};
    ::ReportEventA(source, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr);
    ::DeregisterEventSource(source);
}

bool StandardErrorIsJournal() { return false; }

void WriteErrorLine(std::string_view text) {
    std::string line = ConsoleText(text);
    line += "\r\n";
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    if (error != nullptr && error != INVALID_HANDLE_VALUE) {
        ::WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
}

}  // namespace rad::platform
