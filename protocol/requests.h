#pragma once

// Request builders: complete Modbus RTU frames (CRC included) for the three functions the module
// answers, each with what its answer must look like. Typed builders take a quantity of the register
// map instead of a register address.

#include "bytes.h"
#include "register_map.h"

#include <array>
#include <cstdint>
#include <vector>

namespace mv61q {

struct Request {
    Bytes frame;                // station, function, data, CRC low, CRC high
    std::uint8_t station = 0;   // 0: every module on the line (the module still answers)
    std::uint8_t function = 0;  // 0x03, 0x06 or 0x10
    std::uint16_t first = 0;    // first register
    std::uint16_t count = 0;    // registers read or written
    std::vector<std::uint16_t> values; // the values written, in register order

    bool IsRead() const;
    bool operator==(const Request&) const = default;
};

// The most registers one request may read or write (Modbus limits for functions 0x03 and 0x10).
inline constexpr std::uint16_t MaxReadCount = 125;
inline constexpr std::uint16_t MaxWriteCount = 123;

// Function 0x03: `count` registers from `first` (count 1..125).
Request ReadRegisters(std::uint8_t station, std::uint16_t first, std::uint16_t count);
// Function 0x06: one register.
Request WriteRegister(std::uint8_t station, std::uint16_t reg, std::uint16_t value);
// Function 0x10: the values to consecutive registers from `first` (1..123 values).
Request WriteRegisters(std::uint8_t station, std::uint16_t first, const std::vector<std::uint16_t>& values);

// A read of a quantity: channel 1..8 of a per-channel quantity reads that channel's register,
// channel 0 reads the whole block (all eight channels, or the single register of the others).
Request ReadQuantity(std::uint8_t station, Quantity quantity, int channel = 0);
// A write of one register of a quantity (channel 1..8 for the per-channel ones, else ignored).
Request WriteQuantity(std::uint8_t station, Quantity quantity, std::uint16_t value, int channel = 1);
// A write of all eight channels of a per-channel quantity in one request (function 0x10).
Request WriteChannels(std::uint8_t station, Quantity quantity, const std::array<std::uint16_t, 8>& values);

// The confirmation-coded commands.
Request RestartRequest(std::uint8_t station);
Request CommResetRequest(std::uint8_t station);
// The port scanner's probe: station 0, function 03, registers 0 to 4 (00 03 00 00 00 05 84 18).
Request ProbeRequest();

} // namespace mv61q
