#include <windows.h>

#include "platform/clock.h"

namespace rad::platform {

LocalDateTime LocalNow() {
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

std::uint32_t TickCount() { return ::GetTickCount(); }

std::int64_t PerformanceCounter() {
    LARGE_INTEGER counter;
    return ::QueryPerformanceCounter(&counter) ? counter.QuadPart : 0;
}

std::int64_t PerformanceFrequency() {
    LARGE_INTEGER frequency;
    return ::QueryPerformanceFrequency(&frequency) ? frequency.QuadPart : 1;
}

void SleepMilliseconds(std::uint32_t ms) { ::Sleep(ms); }

}  // namespace rad::platform
