#pragma once

// Numbers and channel choices as the command line and the control lines write them.

#include "registers.h"

#include <bitset>
#include <optional>
#include <string_view>

namespace mv61q::sim {

// A whole decimal number in [min, max], nothing else in the text.
std::optional<long long> ParseInteger(std::string_view text, long long min, long long max);
// A decimal number such as -12.5 in [min, max] (finite), nothing else in the text.
std::optional<double> ParseDecimal(std::string_view text, double min, double max);

// "1".."8" or "all": the channels meant, bit 0 for channel 1.
using Channels = std::bitset<reg::Channels>;
std::optional<Channels> ParseChannels(std::string_view text);

// "CH=VALUE" with CH as ParseChannels reads it and VALUE a decimal in [min, max].
struct ChannelValue {
    Channels channels;
    double value;
};
std::optional<ChannelValue> ParseChannelValue(std::string_view text, double min, double max);

// Temperatures a thermocouple can be at, in degrees Celsius: the widest range of the module's types.
inline constexpr double MinTemperatureC = -270.0;
inline constexpr double MaxTemperatureC = 1820.0;

} // namespace mv61q::sim
