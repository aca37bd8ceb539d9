/*
 * Turns the register codes for rate, stop bits and parity into validity checks, wire times, a text
 * and a comparison with the far end. Rate lookups all go through BaudRateOfCode, which gives
 * nothing for an unsupported code, so each caller decides what that means. Times are whole
 * microseconds, rounded up.
 */
#include "line_settings.h"

#include <array>
#include <cmath>

namespace mv61q::sim {

namespace {

// Rates by list position; 0 marks the positions the module lists as "不支持" (not supported).
constexpr std::array<int, 12> RateByCode{0,     0,     1200,  2400,  4800,  9600,
                                         19200, 38400, 43000, 56000, 57600, 115200};

constexpr SimTime MinimumFrameSilence{1750};

} // namespace

std::optional<int> BaudRateOfCode(std::uint16_t code) {
    // The size test comes first because it guards the index.
    if (code >= RateByCode.size() || RateByCode[code] == 0)
        return std::nullopt;
    return RateByCode[code];
}

bool IsValidBaudCode(std::uint16_t code) {
    return BaudRateOfCode(code).has_value();
}
bool IsValidStopBitsCode(std::uint16_t code) {
    return code <= 2;
}
bool IsValidParityCode(std::uint16_t code) {
    return code <= 2;
}
bool IsValidStationAddress(std::uint16_t address) {
    return address >= 1 && address <= 247;
}

double BitsPerCharacter(const LineCodes& line) {
    const double parityBits = line.parity == 0 ? 0.0 : 1.0;
    // Each step of the code adds half a stop bit: 8N1 makes 10 bits, 8E2 makes 12.
    const double stopBits = 1.0 + 0.5 * line.stopBits;
    return 1.0 + 8.0 + parityBits + stopBits;
}

SimTime CharacterTime(const LineCodes& line) {
    // An unsupported code cannot be in force (writes of it are refused); 9600 keeps the arithmetic safe.
    const int rate = BaudRateOfCode(line.baud).value_or(9600);
    // 10 bits at 9600 baud take 1041.67 us, kept as 1042.
    return SimTime{static_cast<SimTime::rep>(std::ceil(BitsPerCharacter(line) * 1e6 / rate))};
}

SimTime FrameSilence(const LineCodes& line) {
    // 3.5 times in whole numbers, rounded up: 1042 us gives 3647. At 38400 baud 261 us gives 914,
    // which is raised to the minimum.
    const auto silence = SimTime{(CharacterTime(line).count() * 7 + 1) / 2};
    return silence < MinimumFrameSilence ? MinimumFrameSilence : silence;
}

std::string DescribeLine(const LineCodes& line) {
    static constexpr std::array<const char*, 3> ParityLetter{"N", "O", "E"};
    static constexpr std::array<const char*, 3> StopText{"1", "1.5", "2"};
    const auto rate = BaudRateOfCode(line.baud);
    std::string text = rate ? std::to_string(*rate) : "code " + std::to_string(line.baud);
    text += " 8";
    text += line.parity < ParityLetter.size() ? ParityLetter[line.parity] : "?";
    text += line.stopBits < StopText.size() ? StopText[line.stopBits] : "?";
    return text;
}

bool LineMatches(const LineCodes& module, const ObservedLine& seen) {
    const auto rate = BaudRateOfCode(module.baud);
    // An unsupported code matches no peer, without the fallback to 9600 that CharacterTime uses.
    if (!rate || *rate != seen.baud)
        return false;
    switch (module.stopBits) {
    case 0:
        return !seen.twoStopBits;
    case 2:
        return seen.twoStopBits;
    default:
        return false;
    }
}

} // namespace mv61q::sim
