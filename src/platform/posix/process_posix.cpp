#include <algorithm>
#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include "platform/library.h"
#include "platform/process.h"

namespace rad::platform {

std::string ExecutablePath() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::string ModulePath() { return ExecutablePath(); }

unsigned UsableCores() {
    cpu_set_t held;
    CPU_ZERO(&held);
    if (::sched_getaffinity(0, sizeof held, &held) == 0 && CPU_COUNT(&held) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&held));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

std::thread StartBackgroundThread(std::function<void()> body) {
    // A new thread inherits its creator's mask: every signal is blocked for the moment of its start.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    std::thread thread(std::move(body));
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::Load(const std::string& name) {
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::LoadIfPresent(const std::string& name) {
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (handle == nullptr) return nullptr;
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

DynamicLibrary::~DynamicLibrary() {
    if (!keepLoaded_) ::dlclose(handle_);
}

void* DynamicLibrary::Symbol(const char* name) const { return ::dlsym(handle_, name); }

std::string DynamicLibrary::Path() const {
    link_map* map = nullptr;
    if (::dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) return {};
    return map->l_name;
}

std::string LogClientLibraryName() { return "libLogClient.so"; }


std::vector<std::string> FirebirdClientLibraryNames() { return {"libfbclient.so.2", "libfbclient.so"}; }

}  // namespace rad::platform
