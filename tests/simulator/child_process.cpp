/*
 * Starts a program with posix_spawnp, collects its output through a pipe and lets a test feed,
 * signal and reap it under deadlines. Reads gather bytes in pending_, from which ReadLine cuts
 * single lines and ReadAll takes the rest, so mixed calls lose nothing. status_ stays empty until
 * Wait reaps the child; after that the pid is neither signalled nor waited for again. RunToEnd
 * strings these steps together for a program that needs no input.
 */
#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace mv61q::sim::test {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll takes a negative timeout as no limit at all.
int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Reads what is there, waiting until the deadline for the first bytes. False at end of output.
bool ReadSome(int fd, std::string& into, Clock::time_point deadline) {
    pollfd p{fd, POLLIN, 0};
    // A timeout is not the end of output, so it returns true and leaves it to the caller's loop to
    // check the deadline.
    if (poll(&p, 1, RemainingMs(deadline)) <= 0)
        return true;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0)
        return n < 0 && errno == EINTR;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
}

// A child killed by SIGKILL (9) gives 137, as in a shell.
int Decode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& stderrPath, bool input) {
    int pipeFds[2];
    int inputFds[2] = {-1, -1};
    // O_CLOEXEC keeps the parent's pipe ends out of the child. Otherwise it would hold the write
    // end of its own input and never see that input end. The copies made by dup2 stay open across
    // the exec.
    if (pipe2(pipeFds, O_CLOEXEC) != 0 || (input && pipe2(inputFds, O_CLOEXEC) != 0))
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    if (stderrPath.empty())
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input)
        posix_spawn_file_actions_adddup2(&actions, inputFds[0], STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int error = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this write end, reading would never report the end of output.
    close(pipeFds[1]);
    stdout_ = pipeFds[0];
    if (input) {
        close(inputFds[0]);
        stdin_ = inputFds[1];
    }
    if (error != 0) {
        close(stdout_);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    }
}

ChildProcess::~ChildProcess() {
    // An unreaped child keeps its pid even after it has ended, so the kill cannot hit another
    // process.
    if (!status_) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    close(stdout_);
    if (stdin_ >= 0)
        close(stdin_);
}

bool ChildProcess::Input(const std::string& text) {
    return stdin_ >= 0 && write(stdin_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void ChildProcess::CloseInput() {
    if (stdin_ >= 0)
        close(stdin_);
    stdin_ = -1;
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Looked for before the deadline is checked, so a line already buffered is returned even
        // with a zero timeout. An unfinished last line stays in pending_ for ReadAll.
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        if (Clock::now() >= deadline || !ReadSome(stdout_, pending_, deadline))
            return std::nullopt;
    }
}

std::string ChildProcess::ReadAll(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline && ReadSome(stdout_, pending_, deadline)) {
    }
    return std::exchange(pending_, {});
}

void ChildProcess::Signal(int signal) const {
    if (!status_)
        kill(pid_, signal);
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!status_) {
        int status = 0;
        // Asked before the deadline is checked, so a zero timeout still reaps a child that has
        // ended.
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_)
            status_ = Decode(status);
        else if (Clock::now() >= deadline)
            break;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    return status_;
}

Completed RunToEnd(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    // The empty path sends standard error into the same pipe. If Wait gives nothing, the
    // destructor kills the child on return.
    ChildProcess child(argv, {});
    Completed completed;
    completed.output = child.ReadAll(timeout);
    completed.status = child.Wait(std::chrono::milliseconds{500});
    return completed;
}

std::chrono::milliseconds CpuTime(pid_t pid) {
    std::istringstream stat(ReadTextFile("/proc/" + std::to_string(pid) + "/stat"));
    std::string field;
    // Fields 14 and 15 are user and system time in clock ticks; the name (field 2) has no blanks here.
    for (int i = 1; i <= 13 && stat >> field; ++i) {
    }
    long long user = 0;
    long long system = 0;
    stat >> user >> system;
    // Multiplying first keeps the fractions of a second: 250 ticks at 100 per second are 2500 ms.
    // A process that is gone leaves both numbers at 0.
    return std::chrono::milliseconds{(user + system) * 1000 / sysconf(_SC_CLK_TCK)};
}

std::string ReadTextFile(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace mv61q::sim::test
