/*
 * Translates the module's line-setting codes to rates and names and back, and derives the wire
 * timing from them. A code is the index into its table, so the order of entries is the mapping,
 * and the reverse lookups scan the same tables. Codes outside a table give an empty result, while
 * the description and timing functions still produce a value for them. Timing builds up in steps:
 * bits per character, then character time, then the silence that ends a frame.
 */
#include "line_codes.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace mv61q {

namespace {

constexpr std::chrono::microseconds MinimumFrameSilence{1750};
constexpr std::array<std::string_view, 3> ParityNames{"none", "odd", "even"};
constexpr std::array<std::string_view, 3> ParityLetters{"N", "O", "E"};
constexpr std::array<std::string_view, 3> StopBitsNames{"1", "1.5", "2"};

std::string Lower(std::string_view text) {
    std::string lower(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

} // namespace

std::optional<int> BaudRateOfCode(std::uint16_t code) {
    if (code >= BaudRateByCode.size() || BaudRateByCode[code] == 0)
        return std::nullopt;
    return BaudRateByCode[code];
}

std::optional<std::uint16_t> BaudCodeOfRate(int rate) {
    // Without this guard a rate of 0 would match the table's first unsupported entry and return
    // code 0.
    if (rate <= 0)
        return std::nullopt;
    for (std::size_t code = 0; code < BaudRateByCode.size(); ++code)
        if (BaudRateByCode[code] == rate)
            return static_cast<std::uint16_t>(code);
    return std::nullopt;
}

bool IsValidLine(const LineCodes& line) {
    return BaudRateOfCode(line.baud).has_value() && IsValidStopBitsCode(line.stopBits) &&
           IsValidParityCode(line.parity);
}

std::string_view ParityName(std::uint16_t code) {
    return code < ParityNames.size() ? ParityNames[code] : std::string_view{};
}

std::string_view StopBitsName(std::uint16_t code) {
    return code < StopBitsNames.size() ? StopBitsNames[code] : std::string_view{};
}

std::optional<std::uint16_t> ParityCodeOfName(std::string_view name) {
    const std::string lower = Lower(name);
    for (std::size_t code = 0; code < ParityNames.size(); ++code)
        if (lower == ParityNames[code] || lower == Lower(ParityLetters[code]))
            return static_cast<std::uint16_t>(code);
    return std::nullopt;
}

std::optional<std::uint16_t> StopBitsCodeOfName(std::string_view name) {
    for (std::size_t code = 0; code < StopBitsNames.size(); ++code)
        if (name == StopBitsNames[code])
            return static_cast<std::uint16_t>(code);
    return std::nullopt;
}

std::string DescribeLine(const LineCodes& line) {
    const auto rate = BaudRateOfCode(line.baud);
    // An unsupported code stays visible: baud code 1 with default settings gives "code 1 8N1".
    std::string text = rate ? std::to_string(*rate) : "code " + std::to_string(line.baud);
    text += " 8";
    text += line.parity < ParityLetters.size() ? ParityLetters[line.parity] : "?";
    text += line.stopBits < StopBitsNames.size() ? StopBitsNames[line.stopBits] : "?";
    return text;
}

double BitsPerCharacter(const LineCodes& line) {
    const double parityBits = line.parity == 0 ? 0.0 : 1.0;
    // Code 1 gives 1.5 stop bits; codes above 2 count as two.
    const double stopBits = 1.0 + 0.5 * std::min<std::uint16_t>(line.stopBits, 2);
    return 1.0 + 8.0 + parityBits + stopBits;
}

std::chrono::microseconds CharacterTime(const LineCodes& line) {
    const int rate = BaudRateOfCode(line.baud).value_or(9600);
    // Rounded up so the time is never understated: 10 bits at 9600 baud take 1041.67 us, giving
    // 1042.
    return std::chrono::microseconds{
        static_cast<std::chrono::microseconds::rep>(std::ceil(BitsPerCharacter(line) * 1e6 / rate))};
}

std::chrono::microseconds FrameSilence(const LineCodes& line) {
    // Integer form of 3.5 times, with halves rounded up: 521 us at 19200 8N1 gives 1824, while 87
    // us at 115200 gives 305, which the minimum raises to 1750.
    const auto silence = std::chrono::microseconds{(CharacterTime(line).count() * 7 + 1) / 2};
    return std::max(silence, MinimumFrameSilence);
}

} // namespace mv61q
