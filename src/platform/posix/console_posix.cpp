// Console control on POSIX: the signals a console sends (SIGINT for Ctrl+C, SIGQUIT for
// Ctrl+Break, SIGHUP for a closed terminal, SIGTERM for shutdown) and SIGUSR1 for a backup are
// taken by a thread of ours with sigwait, so the handler runs as ordinary code, never inside a
// signal handler.
#include <pthread.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <signal.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/console.h"
#include "platform/console_charset.h"

namespace rad::platform {
namespace {

constexpr int WakeSignal = SIGUSR2;  // ends the waiting thread

sigset_t ConsoleSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGUSR1, WakeSignal}) sigaddset(&set, s);
    return set;
}

int EventOf(int signal) {
    switch (signal) {
        case SIGINT:
            return 0;
        case SIGQUIT:
            return 1;
        case SIGHUP:
            return 2;
        case SIGUSR1:
            return ConsoleBackupEvent;
        default:
            return 6;  // SIGTERM: the system shuts the program down
    }
}

class SignalWaiter {
public:
    explicit SignalWaiter(ConsoleHandler handler) : handler_(std::move(handler)) {
        const sigset_t set = ConsoleSignals();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        thread_ = std::thread([this] { Run(); });
    }
    ~SignalWaiter() {
        stopping_ = true;
        pthread_kill(thread_.native_handle(), WakeSignal);
        thread_.join();
    }
    void Remove() { removed_ = true; }

private:
    void Run() {
        const sigset_t set = ConsoleSignals();
        while (true) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0) continue;
            if (signal == WakeSignal) {
                if (stopping_) return;
                continue;
            }
            // Asked while the server goes: no backup, and never the end its default action is.
            if (removed_ && signal == SIGUSR1) continue;
            if (removed_) {
                // The system's own handling from now on: for these signals, the end.
                std::signal(signal, SIG_DFL);
                sigset_t one;
                sigemptyset(&one);
                sigaddset(&one, signal);
                pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
                raise(signal);
                continue;
            }
            handler_(EventOf(signal));
        }
    }

    ConsoleHandler handler_;
    std::atomic<bool> removed_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

std::mutex WaiterLock;
std::unique_ptr<SignalWaiter> Waiter;

}  // namespace

bool RestoreDefaultConsoleControl() { return std::signal(SIGINT, SIG_DFL) != SIG_ERR; }

bool AddConsoleControlHandler(ConsoleHandler handler) {
    std::lock_guard guard(WaiterLock);
    if (Waiter) return false;
    Waiter = std::make_unique<SignalWaiter>(std::move(handler));
    return true;
}

void RemoveConsoleControlHandler() {
    std::lock_guard guard(WaiterLock);
    if (Waiter) Waiter->Remove();
}

void DetachConsole() {
    // A POSIX process keeps its terminal; nothing to let go of.
}

// A handler that does nothing rather than SIG_IGN: an ignored signal stays ignored across exec,
// and the programs we start (systemctl, gbak) would inherit it.
void KeepRunningWhenOutputCloses() {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &action, nullptr);
}

bool ExecutableFileVersion(unsigned (&parts)[4]) {
#ifdef RAD_FILE_VERSION
    const unsigned version[4] = {RAD_FILE_VERSION};
    for (int i = 0; i < 4; ++i) parts[i] = version[i];
    return true;
#else
    (void)parts;
    return false;
#endif
}

void ReportOutsideLog(std::string_view text) {
    std::string line = ConsoleText(text);
    line += '\n';
    if (::write(STDERR_FILENO, line.data(), line.size()) == static_cast<ssize_t>(line.size())) return;
    ::syslog(LOG_ERR, "%.*s", static_cast<int>(line.size() - 1), line.data());
}

bool StandardErrorIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (stream == nullptr) return false;
    struct stat st{};
    if (::fstat(STDERR_FILENO, &st) != 0) return false;
    unsigned long long device = 0, inode = 0;
    return std::sscanf(stream, "%llu:%llu", &device, &inode) == 2 && device == st.st_dev && inode == st.st_ino;
}

void WriteErrorLine(std::string_view text) {
    std::string line = ConsoleText(text);
    line += '\n';
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace rad::platform
