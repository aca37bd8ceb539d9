#pragma once

// mv61q-cli as a child process: its exit status, standard output and standard error apart.

#include <chrono>
#include <string>
#include <vector>

namespace mv61q::testing {

struct CliRun {
    int status = -1; // -1: it did not end in time (then it was killed)
    std::string out;
    std::string err;
};

using Strings = std::vector<std::string>;

// The arguments of a, then those of b.
Strings Join(Strings a, const Strings& b);

// Runs mv61q-cli with these arguments to its end.
CliRun RunCli(const std::vector<std::string>& args, std::chrono::milliseconds timeout = std::chrono::seconds{120});
// The same with another copy of the program.
CliRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                  std::chrono::milliseconds timeout = std::chrono::seconds{120});

// A file's text ("" when it cannot be read).
std::string FileText(const std::string& path);

// The lines of a text, without their line breaks.
std::vector<std::string> Lines(const std::string& text);

// How many requests a simulated module has logged as received, from its log: a command that must send
// nothing leaves it as it was.
std::size_t ReceivedRequests(const std::string& simLog);

} // namespace mv61q::testing
