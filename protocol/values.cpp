/*
 * Converts between register words and what people read or type: tenths to text, degrees to tenths,
 * and thermocouple codes to letters and ranges. Degrees go through RoundHalfEven, which works on
 * decimal digits instead of binary fractions, and CelsiusToTenths then checks the 16-bit range.
 * Input without a valid counterpart comes back as nullopt, so callers must test the result before
 * using it.
 */
#include "values.h"

#include "registers.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace mv61q {

namespace {

// K, J, R, S, T, E, B, N.
constexpr std::array<TypeRange, 8> TypeRanges{{
    {-270.0, 1372.0},
    {-210.0, 1200.0},
    {-50.0, 1768.0},
    {-50.0, 1768.0},
    {-270.0, 400.0},
    {-270.0, 1000.0},
    {0.0, 1820.0},
    {-270.0, 1300.0},
}};

} // namespace

bool Temperature::IsOpen() const {
    return raw == TemperatureError;
}

// Without the test, -2048 would pass as -204.8 °C, a value inside type K's range.
std::optional<double> Temperature::Celsius() const {
    if (IsOpen())
        return std::nullopt;
    return raw / 10.0;
}

std::string TenthsText(int v, std::string_view decimalSymbol) {
    // Sign and magnitude are split because -5 / 10 is 0 and would lose the minus; widening first
    // lets even the smallest int be negated.
    const long long magnitude = std::llabs(static_cast<long long>(v));
    std::string text = v < 0 ? "-" : "";
    text += std::to_string(magnitude / 10);
    if (magnitude % 10 != 0) {
        text += decimalSymbol;
        text += static_cast<char>('0' + magnitude % 10);
    }
    return text;
}

std::string OneDecimalText(int v) {
    const long long magnitude = std::llabs(static_cast<long long>(v));
    return (v < 0 ? "-" : "") + std::to_string(magnitude / 10) + '.' + static_cast<char>('0' + magnitude % 10);
}

std::optional<std::int64_t> RoundHalfEven(double v, int decimals) {
    // With |v| below 1e15 and at most 3 decimals, the scaled result stays within about 1e18 and
    // fits 64 bits.
    if (!std::isfinite(v) || std::fabs(v) >= 1e15 || decimals < 0 || decimals > 3)
        return std::nullopt;
    // The shortest fixed-point text that parses back to v: the digits the user typed, for any text
    // of up to 15 significant digits. Rounding works on these digits, so no binary error can turn a
    // decimal tie into a non-tie or the other way round.
    char buffer[400]; // the longest text, a subnormal below 1e-300, takes about 330 characters
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
    if (ec != std::errc{})
        return std::nullopt;
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    const bool negative = text.starts_with('-');
    if (negative)
        text.remove_prefix(1);
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);

    std::int64_t scaled = 0;
    for (char digit : whole)
        scaled = scaled * 10 + (digit - '0');
    for (int i = 0; i < decimals; ++i)
        scaled = scaled * 10 + (static_cast<std::size_t>(i) < fraction.size() ? fraction[i] - '0' : 0);

    if (fraction.size() > static_cast<std::size_t>(decimals)) {
        const std::string_view rest = fraction.substr(static_cast<std::size_t>(decimals));
        const bool aboveHalf =
            rest[0] > '5' || (rest[0] == '5' && rest.find_first_not_of('0', 1) != rest.npos);
        // With one decimal, 0.35 leaves scaled 3 and rest "5", a tie on an odd digit, so it
        // becomes 4; 0.25 stays 2, and 0.251 is above half and becomes 3.
        const bool tie = rest[0] == '5' && !aboveHalf;
        if (aboveHalf || (tie && scaled % 2 != 0))
            ++scaled;
    }
    return negative ? -scaled : scaled;
}

std::optional<std::int16_t> CelsiusToTenths(double celsius) {
    const auto tenths = RoundHalfEven(celsius, 1);
    // The range is checked after rounding: 3276.74 gives 32767 and passes, while 3276.75 ties up
    // to 32768 and is refused.
    if (!tenths || *tenths < std::numeric_limits<std::int16_t>::min() ||
        *tenths > std::numeric_limits<std::int16_t>::max())
        return std::nullopt;
    return static_cast<std::int16_t>(*tenths);
}

std::optional<char> TypeLetterOfCode(std::uint16_t code) {
    if (code >= TypeLetters.size())
        return std::nullopt;
    return TypeLetters[code];
}

std::optional<std::uint16_t> TypeCodeOfLetter(char letter) {
    // A negative char passed to toupper is undefined behaviour, hence the cast.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (std::size_t code = 0; code < TypeLetters.size(); ++code)
        if (TypeLetters[code] == upper)
            return static_cast<std::uint16_t>(code);
    return std::nullopt;
}

std::optional<TypeRange> RangeOfType(std::uint16_t code) {
    // TypeRanges must keep the order of TypeLetters, as one code indexes both.
    if (code >= TypeRanges.size())
        return std::nullopt;
    return TypeRanges[code];
}

} // namespace mv61q
