#include <algorithm>
#include <windows.h>

#include "platform/library.h"
#include "platform/process.h"

namespace rad::platform {
namespace {

constexpr DWORD ModuleNameBuffer = 1024;

std::string ModuleFileName(HMODULE module) {
    char buffer[ModuleNameBuffer];
    const DWORD n = ::GetModuleFileNameA(module, buffer, ModuleNameBuffer);
    return n > 0 && n < ModuleNameBuffer ? std::string(buffer, n) : std::string();
}

}  // namespace

unsigned UsableCores() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    unsigned held = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) {
        for (; process != 0; process &= process - 1) ++held;
    }
    return held > 0 ? held : std::max(1u, std::thread::hardware_concurrency());
}

// Console events come to a thread of their own on Windows; any thread will do.
std::thread StartBackgroundThread(std::function<void()> body) { return std::thread(std::move(body)); }

std::string ExecutablePath() { return ModuleFileName(nullptr); }

std::string ModulePath() {
    HMODULE module = nullptr;
    ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(&ModulePath), &module);
    return ModuleFileName(module);
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::Load(const std::string& name) {
    // Only from the executable's folder, then from the system's own: never from the current
    // folder or a folder on PATH, where whoever may write there could plant code that would run
    // as the service's account. A library's own dependencies are looked for beside it.
    constexpr DWORD BesideIt = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;
    HMODULE handle = nullptr;
    if (name.find_first_of("\\/:") == std::string::npos) {
        handle = ::LoadLibraryExA((DirectoryOf(ExecutablePath()) + name).c_str(), nullptr, BesideIt);
        if (handle == nullptr) handle = ::LoadLibraryExA(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    } else {
        handle = ::LoadLibraryExA(name.c_str(), nullptr, BesideIt);
    }
    if (handle == nullptr) return nullptr;
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

std::string DynamicLibrary::Path() const { return ModuleFileName(static_cast<HMODULE>(handle_)); }

std::unique_ptr<DynamicLibrary> DynamicLibrary::LoadIfPresent(const std::string& name) {
    if (::GetModuleHandleA(name.c_str()) == nullptr) return nullptr;
    return Load(name);
}

DynamicLibrary::~DynamicLibrary() {
    if (!keepLoaded_) ::FreeLibrary(static_cast<HMODULE>(handle_));
}

void* DynamicLibrary::Symbol(const char* name) const {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::string LogClientLibraryName() { return "LogClient.dll"; }

std::vector<std::string> FirebirdClientLibraryNames() { return {"fbclient.dll", "gds32.dll"}; }

}  // namespace rad::platform
