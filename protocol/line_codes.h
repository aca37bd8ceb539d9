#pragma once

// The module's line settings as the codes of its registers 0x001F (baud rate), 0x0022 (stop bits)
// and 0x0023 (parity), what they mean, and what follows from them on the wire.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mv61q {

// Rates by baud code (the position in the module's list); 0 marks the codes the module lists as
// not supported. The module accepts 43000 and 56000, which no PC serial layer here can set.
inline constexpr std::array<int, 12> BaudRateByCode{0,     0,     1200,  2400,  4800,  9600,
                                                   19200, 38400, 43000, 56000, 57600, 115200};

enum class Parity : std::uint16_t { None = 0, Odd = 1, Even = 2 };
enum class StopBits : std::uint16_t { One = 0, OneAndHalf = 1, Two = 2 };

struct LineCodes {
    std::uint16_t baud = 5;     // 9600
    std::uint16_t stopBits = 0; // one
    std::uint16_t parity = 0;   // none
    bool operator==(const LineCodes&) const = default;
};

// Station 1, 9600 baud, 8 data bits, no parity, one stop bit: the factory settings that the
// communication reset restores.
inline constexpr std::uint16_t DefaultStation = 1;
inline constexpr LineCodes DefaultLine{};

// Addresses a module may take: 1..247 (0 is the broadcast address, 248..255 are reserved).
inline constexpr std::uint16_t FirstStation = 1;
inline constexpr std::uint16_t LastStation = 247;
constexpr bool IsValidStationAddress(std::uint16_t address) {
    return address >= FirstStation && address <= LastStation;
}

// Rate in bits per second of a baud code; nothing for the codes the module does not support.
std::optional<int> BaudRateOfCode(std::uint16_t code);
// The baud code of a rate; nothing for a rate the module's list lacks.
std::optional<std::uint16_t> BaudCodeOfRate(int rate);
constexpr bool IsValidStopBitsCode(std::uint16_t code) {
    return code <= 2;
}
constexpr bool IsValidParityCode(std::uint16_t code) {
    return code <= 2;
}
bool IsValidLine(const LineCodes& line);

// "none", "odd", "even"; "1", "1.5", "2". Empty for a code outside the list.
std::string_view ParityName(std::uint16_t code);
std::string_view StopBitsName(std::uint16_t code);
std::optional<std::uint16_t> ParityCodeOfName(std::string_view name); // also "n", "o", "e", any case
std::optional<std::uint16_t> StopBitsCodeOfName(std::string_view name); // "1", "1.5", "2"

// "9600 8N1", "19200 8E2", "56000 8O1.5".
std::string DescribeLine(const LineCodes& line);

// Bits on the wire per character: start bit, 8 data bits, parity bit if any, stop bits.
double BitsPerCharacter(const LineCodes& line);
// Time one character takes on the wire (an unsupported baud code counts as 9600).
std::chrono::microseconds CharacterTime(const LineCodes& line);
// The silence that ends an RTU frame: 3.5 character times, never below 1750 us (the fixed value
// Modbus prescribes above 19200 baud).
std::chrono::microseconds FrameSilence(const LineCodes& line);

} // namespace mv61q
