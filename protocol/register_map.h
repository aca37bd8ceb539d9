#pragma once

// The module's register map as data: which quantity each block of holding registers holds, how many
// registers it spans (one per channel for the per-channel quantities) and whether it is read or
// written. The tool's window, the module client and the simulated module all look registers up here.

#include "registers.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace mv61q {

enum class Quantity : std::uint8_t {
    Probe,             // 0x0000..0x0004: not interpreted; read by the port scanner's probe
    StationAddress,    // 0x001E
    BaudCode,          // 0x001F: position in the module's baud list (line_codes.h)
    ModuleTemperature, // 0x0020: tenths of a degree, or the open-circuit value
    ModuleId,          // 0x0021: random, may repeat
    StopBitsCode,      // 0x0022
    ParityCode,        // 0x0023
    Restart,           // 0x0025: write RestartCode
    Temperature,       // 0x0028..0x002F: channels 1..8
    CommReset,         // 0x0109: write CommResetCode within 2 s of power-up
    Offset,            // 0x01F4..0x01FB: channels 1..8, signed tenths
    Type,              // 0x0258..0x025F: channels 1..8, thermocouple type code
};

struct RegisterBlock {
    Quantity quantity;
    std::uint16_t first;
    std::uint16_t count; // registers in the block: 8 for the per-channel quantities
    bool readable;       // the module answers a read of it with a meaningful value
    bool writable;
    std::string_view name; // short English name, for logs and command lines
};

inline constexpr std::array<RegisterBlock, 12> RegisterMap{{
    {Quantity::Probe, reg::FirstRegisters, 5, true, false, "probe"},
    {Quantity::StationAddress, reg::StationAddress, 1, true, true, "station"},
    {Quantity::BaudCode, reg::BaudCode, 1, true, true, "baud"},
    {Quantity::ModuleTemperature, reg::ModuleTemperature, 1, true, false, "module-temperature"},
    {Quantity::ModuleId, reg::ModuleId, 1, true, false, "id"},
    {Quantity::StopBitsCode, reg::StopBitsCode, 1, true, true, "stop-bits"},
    {Quantity::ParityCode, reg::ParityCode, 1, true, true, "parity"},
    {Quantity::Restart, reg::Restart, 1, false, true, "restart"},
    {Quantity::Temperature, reg::Temperature1, reg::Channels, true, false, "temperature"},
    {Quantity::CommReset, reg::CommReset, 1, false, true, "reset-comm"},
    {Quantity::Offset, reg::Offset1, reg::Channels, true, true, "offset"},
    {Quantity::Type, reg::Type1, reg::Channels, true, true, "type"},
}};

// The block of a quantity (every quantity has exactly one).
const RegisterBlock& BlockOf(Quantity quantity);

// True for the quantities with one register per channel (temperatures, offsets, types).
constexpr bool IsPerChannel(Quantity quantity) {
    return quantity == Quantity::Temperature || quantity == Quantity::Offset || quantity == Quantity::Type;
}

// The register of a quantity: the first of its block, or channel 1..8's own for the per-channel ones.
// Nothing for a channel outside the block.
std::optional<std::uint16_t> RegisterOf(Quantity quantity, int channel = 1);

// What a register holds: its block and the index within it (the channel minus one). Nothing for a
// register that is not in the map.
struct RegisterPlace {
    const RegisterBlock* block;
    int index;
};
std::optional<RegisterPlace> PlaceOf(std::uint16_t reg);

} // namespace mv61q
