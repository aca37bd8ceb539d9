#pragma once

// Small helpers shared by the simulator's unit tests.

#include "bytes.h"
#include "codec.h"
#include "module.h"

#include <stdexcept>
#include <string>

namespace mv61q::sim::test {

// Command text (hex bytes without CRC) -> the complete frame with its CRC.
inline Bytes Frame(const std::string& text) {
    const auto frame = CompleteFrame(text);
    if (!frame)
        throw std::invalid_argument("bad frame text in a test: " + text);
    return *frame;
}

// A module with exact, known readings: no drift, no noise, ID 0x1234, channel 8 open.
inline ModuleSetup SteadySetup() {
    ModuleSetup setup;
    setup.thermal.wanderC = 0.0;
    for (ChannelSetup& channel : setup.thermal.channels)
        channel.noiseC = 0.0;
    setup.id = 0x1234;
    setup.thermal.channels[7].open = true;
    return setup;
}

} // namespace mv61q::sim::test
