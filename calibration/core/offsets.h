#pragma once

// The arithmetic of a calibration by comparison: from the samples a channel read at a known reference
// temperature, its mean and spread, and the offset that makes it read the reference:
//   new offset = current offset + (reference − mean), rounded to the module's 0.1 °C.
// A channel is not given a new offset when it was open during sampling, when its spread is too large
// for a trustworthy mean, or when the new offset lies outside the offset range (values.h); the
// reason is part of the result.

#include "values.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace mv61q::calibration {

struct OffsetLimits {
    double maxStdDev = 0.3; // degrees Celsius: a wider spread gives no offset
    // The offsets a module is set to, degrees Celsius (values.h: the one offset range).
    double minOffset = MinOffsetTenths / 10.0;
    double maxOffset = MaxOffsetTenths / 10.0;
};

enum class Refusal : std::uint8_t {
    None,             // the new offset may be written
    Open,             // the channel read open during sampling
    NoSamples,        // nothing was sampled
    TooNoisy,         // the spread exceeds the limit
    OffsetOutOfRange, // the new offset would lie outside the offset range
    ReferenceTooNoisy, // the reference channel's spread exceeds the limit: its mean is no reference
};

// A short English reason, for reports and the command line.
std::string_view RefusalText(Refusal refusal);

struct ChannelOffset {
    int channel = 0;
    std::size_t samples = 0; // readings that were not open
    std::optional<double> mean;
    std::optional<double> stdDev;
    std::int16_t oldOffsetTenths = 0;
    std::optional<std::int16_t> newOffsetTenths; // also given when refused for range, to show it
    Refusal refusal = Refusal::NoSamples;

    bool Writable() const { return refusal == Refusal::None; }
};

// `samples`: what the channel read at each poll while sampling (nothing for an open reading).
ChannelOffset ComputeOffset(int channel, const std::vector<std::optional<double>>& samples, double reference,
                            std::int16_t oldOffsetTenths, const OffsetLimits& limits);

// The mean of a reference channel's samples; nothing when it was open or never read.
std::optional<double> ReferenceFromSamples(const std::vector<std::optional<double>>& samples);

// A channel's samples, mean and spread with the refusal they alone give (Open, NoSamples, TooNoisy);
// no new offset. A reference channel is judged by it: refused, its mean is no reference.
ChannelOffset SampleFigures(int channel, const std::vector<std::optional<double>>& samples,
                            std::int16_t offsetTenths, const OffsetLimits& limits);

} // namespace mv61q::calibration
