#pragma once

// The module's serial line settings, held as the codes of its registers 0x001F (baud rate),
// 0x0022 (stop bits) and 0x0023 (parity), and what follows from them on the wire.

#include "sim_time.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mv61q::sim {

struct LineCodes {
    std::uint16_t baud = 5;     // list position: 2 1200, 3 2400, 4 4800, 5 9600, ... 11 115200
    std::uint16_t stopBits = 0; // 0 one, 1 one and a half, 2 two
    std::uint16_t parity = 0;   // 0 none, 1 odd, 2 even
    bool operator==(const LineCodes&) const = default;
};

// Station 1, 9600 baud, 8 data bits, no parity, one stop bit: the factory settings that the
// communication reset restores.
inline constexpr std::uint16_t DefaultAddress = 1;
inline constexpr LineCodes DefaultLine{};

// Rate in bits per second of a baud code; nothing for the codes the module does not support (0, 1, > 11).
std::optional<int> BaudRateOfCode(std::uint16_t code);
bool IsValidBaudCode(std::uint16_t code);
bool IsValidStopBitsCode(std::uint16_t code);
bool IsValidParityCode(std::uint16_t code);
// Station addresses a module may take: 1..247 (0 is the broadcast address, 248..255 are reserved).
bool IsValidStationAddress(std::uint16_t address);

// Bits on the wire per character: start bit, 8 data bits, parity bit if any, stop bits (1, 1.5 or 2).
double BitsPerCharacter(const LineCodes& line);
// Time one character takes on the wire.
SimTime CharacterTime(const LineCodes& line);
// The silence that ends a frame: 3.5 character times, and never less than 1750 us (the fixed value
// that Modbus prescribes above 19200 baud).
SimTime FrameSilence(const LineCodes& line);

// "9600 8N1", "19200 8E2", "56000 8O1.5".
std::string DescribeLine(const LineCodes& line);

// What the far end of the line has set, as far as the simulator can see it: its rate in bits per
// second and whether it uses two stop bits. Its parity is not looked at.
struct ObservedLine {
    int baud = 0;
    bool twoStopBits = false;
};

// True when a peer with these settings would understand the module on this line: same rate and same
// number of stop bits. One and a half stop bits never match, since a termios peer cannot set them.
bool LineMatches(const LineCodes& module, const ObservedLine& seen);

} // namespace mv61q::sim
