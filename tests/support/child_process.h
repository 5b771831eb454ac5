// A program of ours run as a child process: its output goes to a file, it is signalled and
// waited for by its PID only, and it never outlives the test.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rad::test {

class ChildProcess {
public:
    // Starts program with arguments in directory; environment entries are added or replaced.
    // Its output goes to outputFile (a FIFO, say), or else to a file in the directory.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments, const std::string& directory,
                 const std::map<std::string, std::string>& environment = {}, const std::string& outputFile = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void Signal(int signal) const;
    pid_t Pid() const { return pid_; }
    // The exit code, or nothing when it has not ended within timeoutMs.
    std::optional<int> Wait(int timeoutMs);
    bool Running();
    // Everything it wrote to standard output and error so far.
    std::string Output() const;

private:
    pid_t pid_ = -1;
    std::string outputFile_;
    std::optional<int> exitCode_;
};

}  // namespace rad::test
