#pragma once

// Child processes for the simulator's line tests: the simulator itself, and real Modbus masters.

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace mv61q::sim::test {

// A running program with its standard output on a pipe and its standard error in a file.
class ChildProcess {
public:
    // Starts argv[0] (searched on PATH when it has no slash). Throws std::runtime_error when it cannot start.
    // Its standard input is /dev/null, or with `input` a pipe that Input() writes to.
    ChildProcess(const std::vector<std::string>& argv, const std::string& stderrPath, bool input = false);
    ~ChildProcess(); // kills and reaps a child still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard output without its line break; nothing at end of output or timeout.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
    // Everything written to standard output until it closes or the timeout passes.
    std::string ReadAll(std::chrono::milliseconds timeout);
    // Writes to its standard input (see the constructor); false when it cannot.
    bool Input(const std::string& text);
    // Closes its standard input: the child reads the end of input.
    void CloseInput();
    void Signal(int signal) const;
    // The exit status (128 + signal for a killed child), or nothing when it has not ended by the timeout.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    int stdin_ = -1;
    std::string pending_;
    std::optional<int> status_;
};

struct Completed {
    std::optional<int> status; // nothing: killed after the timeout
    std::string output;        // standard output and standard error together
};

// Runs a program to its end, killing it after `timeout`.
Completed RunToEnd(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

// CPU time (user + system) the process has used so far, from /proc.
std::chrono::milliseconds CpuTime(pid_t pid);

std::string ReadTextFile(const std::string& path);

} // namespace mv61q::sim::test
