// libFuzzer target for the control lines (mv61q-sim --control): whatever text comes on standard input,
// it is cut into the same lines however it arrives, each line is carried out or refused with a message,
// and the modules keep answering reads of every register with values they can hold. Built by
// cmake/fuzz.cmake; seeds in tests/fuzz/corpus/simulator-control/.

#include "control.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

using namespace mv61q;
using namespace mv61q::sim;
using namespace std::chrono_literals;

namespace {

std::vector<ControlLines::Line> Cut(std::string_view text, std::size_t piece) {
    ControlLines cutter;
    std::vector<ControlLines::Line> lines;
    for (std::size_t at = 0; at < text.size(); at += piece) {
        for (auto& line : cutter.Add(text.substr(at, piece)))
            lines.push_back(std::move(line));
    }
    if (auto last = cutter.Finish())
        lines.push_back(std::move(*last));
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<ModuleSetup> setups(2);
    setups[1].address = 5;
    SimTime now{1'000'000'000};
    Engine engine(setups, {}, now);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // However the input is cut as it comes, the lines are the same, and none is longer than a line may be.
    const auto lines = Cut(text, std::max<std::size_t>(1, size));
    const auto byByte = Cut(text, 1);
    if (lines.size() != byByte.size())
        std::abort();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].text != byByte[i].text || lines[i].tooLong != byByte[i].tooLong ||
            lines[i].text.size() > ControlLines::MaxLineBytes ||
            lines[i].text.find('\n') != std::string::npos)
            std::abort();
    }
    for (const ControlLines::Line& line : lines) {
        const ControlResult result = ApplyControl(line.text, engine, now);
        if (result.message.empty())
            std::abort();
        now += 1s;
        for (Module& module : engine.modules()) {
            for (int channel = 0; channel < reg::Channels; ++channel)
                if (!module.Read(static_cast<std::uint16_t>(reg::Temperature1 + channel), now))
                    std::abort();
            if (!module.TablesValid())
                std::abort();
        }
    }
    return 0;
}
