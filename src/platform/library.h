// Run-time loading of a shared library and lookup of its exports by name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32) && !defined(_WIN64)
#define RAD_STDCALL __stdcall
#else
#define RAD_STDCALL
#endif

namespace rad::platform {

class DynamicLibrary {
public:
    // Nothing when the system cannot load it. On Windows a bare name is looked for beside the
    // executable, then in the system's folder only (never the current folder or PATH).
    static std::unique_ptr<DynamicLibrary> Load(const std::string& name);
    // Only a library the process has loaded already.
    static std::unique_ptr<DynamicLibrary> LoadIfPresent(const std::string& name);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    void* Symbol(const char* name) const;
    // The file it was loaded from, as the system says.
    std::string Path() const;
    // Leaves the library in the process when this object goes (for libraries whose threads
    // may outlive their last user).
    void KeepLoaded() { keepLoaded_ = true; }

private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    void* handle_;
    bool keepLoaded_ = false;
};

// How the log-server client library is called on this system.
std::string LogClientLibraryName();


// The names under which the Firebird client library may be found, in the order to try.
std::vector<std::string> FirebirdClientLibraryNames();

}  // namespace rad::platform
