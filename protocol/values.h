#pragma once

// Value codecs of the module's registers: temperatures in tenths of a degree with their
// open-circuit value, offsets, thermocouple type codes and letters, and decimal rounding as a
// person reads a typed number.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mv61q {

// A temperature register: tenths of a degree Celsius, or the open-circuit value (TemperatureError,
// −2048) when the thermocouple is broken or disconnected. An open channel is not a number.
struct Temperature {
    std::int16_t raw = 0;

    static Temperature FromRegister(std::uint16_t word) { return {static_cast<std::int16_t>(word)}; }
    bool IsOpen() const;
    // Degrees Celsius; nothing for an open channel.
    std::optional<double> Celsius() const;
    bool operator==(const Temperature&) const = default;
};

// The signed 16-bit value of a register word.
constexpr std::int16_t SignedWord(std::uint16_t word) {
    return static_cast<std::int16_t>(word);
}
// The signed value of two bytes, high byte first as on the wire.
constexpr std::int16_t SignedWord(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(high << 8 | low));
}

// v / 10 as decimal text with `decimalSymbol`: 250 -> "25", -35 -> "-3.5", 5 -> "0.5".
std::string TenthsText(int v, std::string_view decimalSymbol = ".");
// v / 10 with one decimal and a point, always: 250 -> "25.0", -5 -> "-0.5" (the command line, the CSV rows).
std::string OneDecimalText(int v);

// Rounds v to `decimals` decimal places (0..3), ties to even, as a person reads the number: on the
// shortest decimal text that gives back v exactly, so a parsed "0.35" is a tie although its double
// lies just below it. nullopt when v is not finite or |v| >= 1e15.
std::optional<std::int64_t> RoundHalfEven(double v, int decimals);

// An offset (or any temperature) in degrees Celsius as the register's tenths, rounded ties to even;
// nothing outside the signed 16-bit range (−3276.8 .. 3276.7).
std::optional<std::int16_t> CelsiusToTenths(double celsius);
inline constexpr double MinOffsetCelsius = -3276.8;
inline constexpr double MaxOffsetCelsius = 3276.7;

// The offsets a module is set to: −12.8 … 12.7 °C, the setting range the window advertises on its
// offset boxes. Every writer of offsets but those boxes (the command line, profiles, calibration)
// refuses one outside it, unless told to write the whole register range to a module that takes it.
inline constexpr std::int16_t MinOffsetTenths = -128;
inline constexpr std::int16_t MaxOffsetTenths = 127;
inline constexpr char OffsetRangeText[] = "-12.8..12.7 °C";
constexpr bool OffsetInRange(int tenths) {
    return tenths >= MinOffsetTenths && tenths <= MaxOffsetTenths;
}

// Thermocouple types: code 0..7 is K, J, R, S, T, E, B, N.
inline constexpr std::array<char, 8> TypeLetters{'K', 'J', 'R', 'S', 'T', 'E', 'B', 'N'};
std::optional<char> TypeLetterOfCode(std::uint16_t code);
std::optional<std::uint16_t> TypeCodeOfLetter(char letter); // either case

// The measuring range of a thermocouple type in degrees Celsius.
struct TypeRange {
    double minC;
    double maxC;
};
std::optional<TypeRange> RangeOfType(std::uint16_t code);

} // namespace mv61q
