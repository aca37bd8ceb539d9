#pragma once

// What a serial receiver reads from bytes sent at other settings. The sender's bits (a start bit, eight
// data bits from the lowest, a parity bit if any, stop bits) go out back to back, the line idle (high)
// around them. The receiver waits for the line to go low, samples each bit in its middle at its own rate
// and hands on the byte, or 0 on a framing or parity error, as a Linux terminal does without IGNPAR and
// PARMRK. At equal settings every byte comes through as sent.

#include "bytes.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace mv61q::sniff::test {

struct UartSettings {
    int rate = 9600;
    int parity = 0; // 0 none, 1 odd, 2 even (the module's codes)
    int stopBits = 1;
    bool operator==(const UartSettings&) const = default;
};

struct ReceivedByte {
    std::uint8_t byte = 0;
    std::chrono::microseconds at{}; // when it is complete, from the first start bit of the burst
};

// The time one character of these settings takes on the wire.
std::chrono::microseconds CharacterTime(const UartSettings& settings);

// What a receiver at `receiver` reads from `sent`, written back to back at `sender`.
std::vector<ReceivedByte> Receive(const Bytes& sent, const UartSettings& sender, const UartSettings& receiver);

} // namespace mv61q::sniff::test
