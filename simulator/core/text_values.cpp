/*
 * Parses strictly, giving nothing instead of a partial or clamped value; ParseChannelValue builds
 * on the other parsers, one for each side of the equals sign.
 */
#include "text_values.h"

#include <charconv>

namespace mv61q::sim {

std::optional<long long> ParseInteger(std::string_view text, long long min, long long max) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars skips no blanks and takes no plus sign, so " 5" and "+5" fail; "12x" stops at the
    // x and fails the end test.
    if (error != std::errc{} || end != text.data() + text.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

std::optional<double> ParseDecimal(std::string_view text, double min, double max) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The negated range test also refuses "nan", which from_chars accepts: comparisons with NaN
    // are false.
    if (error != std::errc{} || end != text.data() + text.size() || !(value >= min && value <= max))
        return std::nullopt;
    return value;
}

std::optional<Channels> ParseChannels(std::string_view text) {
    if (text == "all")
        return Channels{}.set();
    const auto channel = ParseInteger(text, 1, reg::Channels);
    if (!channel)
        return std::nullopt;
    // Channel 3 sets bit 2; the range check above keeps the index valid.
    return Channels{}.set(static_cast<std::size_t>(*channel - 1));
}

std::optional<ChannelValue> ParseChannelValue(std::string_view text, double min, double max) {
    const auto equals = text.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    const auto channels = ParseChannels(text.substr(0, equals));
    const auto value = ParseDecimal(text.substr(equals + 1), min, max);
    if (!channels || !value)
        return std::nullopt;
    return ChannelValue{*channels, *value};
}

} // namespace mv61q::sim
