/*
 * Runs a program to its end as a child and keeps its exit status, standard output and standard
 * error apart, with text helpers to check them. RunCli hands over to RunProgram, which drains
 * standard output, then waits for the exit, then reads the error file.
 */
#include "cli_process.h"

#include "child_process.h"
#include "line_test_support.h"

#include <csignal>
#include <sstream>

namespace mv61q::testing {

Strings Join(Strings a, const Strings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

CliRun RunCli(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
    return RunProgram(MV61Q_CLI_EXECUTABLE, args, timeout);
}

CliRun RunProgram(const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
    static int runs = 0;
    // The counter gives each run its own error file, so no run reads another's messages.
    const std::string errPath = sim::test::TestDirectory() + "/cli-" + std::to_string(++runs) + ".err";
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    sim::test::ChildProcess child(argv, errPath);
    CliRun run;
    run.out = child.ReadAll(timeout);
    const auto status = child.Wait(std::chrono::seconds{10});
    if (!status)
        child.Signal(SIGKILL);
    run.status = status.value_or(-1);
    run.err = FileText(errPath);
    return run;
}

std::string FileText(const std::string& path) {
    return sim::test::ReadTextFile(path);
}

// A final line break adds no empty line: "a\nb" and "a\nb\n" both give two lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

std::size_t ReceivedRequests(const std::string& simLog) {
    std::size_t count = 0;
    for (std::size_t at = simLog.find(" RX "); at != std::string::npos; at = simLog.find(" RX ", at + 1))
        ++count;
    return count;
}

} // namespace mv61q::testing
