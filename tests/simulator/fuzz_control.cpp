// libFuzzer target for the control lines (mv61q-sim --control): whatever text comes on standard input,
// each line is carried out or refused with a message, and the modules keep answering reads of every
// register with values they can hold. Built by cmake/fuzz.cmake; seeds in tests/fuzz/corpus/simulator-control/.

#include "control.h"

#include <cstdlib>
#include <string_view>

using namespace mv61q;
using namespace mv61q::sim;
using namespace std::chrono_literals;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<ModuleSetup> setups(2);
    setups[1].address = 5;
    SimTime now{1'000'000'000};
    Engine engine(setups, {}, now);
    std::string_view text(reinterpret_cast<const char*>(data), size);
    while (!text.empty()) {
        const auto end = text.find('\n');
        const ControlResult result = ApplyControl(text.substr(0, end), engine, now);
        if (result.message.empty())
            std::abort();
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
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
