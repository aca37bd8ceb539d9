// libFuzzer target for mv61q-cli's argument parser: any words (the input split at NUL bytes). Each
// command line is run, answered with help, or refused with one line that says what is wrong; what runs
// names only stations and channels the module has. Seeds in tests/fuzz/corpus/cli-arguments/.

#include "arguments.h"

#include <cstdlib>

using namespace mv61q;
using namespace mv61q::cli;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    if (!word.empty())
        args.push_back(word);
    const ParseResult parsed = ParseArguments(args);
    switch (parsed.kind) {
    case ParseResult::Kind::Error:
        if (parsed.text.empty() || parsed.text.find('\n') != std::string::npos)
            std::abort();
        break;
    case ParseResult::Kind::Help:
        if (parsed.text.empty())
            std::abort();
        break;
    case ParseResult::Kind::Run: {
        const Invocation& run = parsed.invocation;
        for (std::uint8_t station : run.stations)
            if (station > LastStation)
                std::abort();
        for (int channel : run.channels)
            if (channel < 1 || channel > 8)
                std::abort();
        if (run.firstStation > run.lastStation || run.lastStation > LastStation)
            std::abort();
        if (!(run.intervalSeconds >= 0) || !(run.waitSeconds >= 0))
            std::abort(); // NaN or negative waits
        break;
    }
    }
    return 0;
}
