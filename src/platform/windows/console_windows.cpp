#include <windows.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/console.h"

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

}  // namespace rad::platform
