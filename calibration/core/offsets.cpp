/*
 * Turns the samples a channel read at a known temperature into a mean, a spread and, for a channel
 * being calibrated, a new offset or the reason for refusing it. Summarise does the sums for all
 * callers, SampleFigures adds the refusal that the samples alone give, and ComputeOffset builds on
 * that with the offset and its range check. Samples and limits are in degrees, stored offsets in
 * tenths.
 */
#include "offsets.h"

#include "values.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace mv61q::calibration {

std::string_view RefusalText(Refusal refusal) {
    switch (refusal) {
    case Refusal::None:
        return "";
    case Refusal::Open:
        return "open channel during sampling";
    case Refusal::NoSamples:
        return "no samples";
    case Refusal::TooNoisy:
        return "spread too large";
    case Refusal::OffsetOutOfRange: {
        // Static because the function returns a view: a local string would be gone before the
        // caller reads it.
        static const std::string text = std::string("offset outside ") + OffsetRangeText;
        return text;
    }
    case Refusal::ReferenceTooNoisy:
        return "the reference channel's spread is too large";
    }
    return "";
}

namespace {

struct MeanSpread {
    std::size_t count = 0;
    std::optional<double> mean;
    std::optional<double> stdDev;
    bool open = false;
};

// One open sample marks the whole set as open, yet the others are still counted and averaged so
// that the figures can be shown.
MeanSpread Summarise(const std::vector<std::optional<double>>& samples) {
    MeanSpread result;
    double sum = 0;
    for (const auto& sample : samples) {
        if (!sample) {
            result.open = true;
            continue;
        }
        sum += *sample;
        ++result.count;
    }
    if (result.count == 0)
        return result;
    const double mean = sum / static_cast<double>(result.count);
    result.mean = mean;
    if (result.count >= 2) {
        double squares = 0;
        for (const auto& sample : samples)
            if (sample)
                squares += (*sample - mean) * (*sample - mean);
        // Divides by count - 1: samples 20.1 and 20.3 give sqrt(0.02 / 1), about 0.14.
        result.stdDev = std::sqrt(squares / static_cast<double>(result.count - 1));
    } else {
        result.stdDev = 0.0;
    }
    return result;
}

} // namespace

ChannelOffset SampleFigures(int channel, const std::vector<std::optional<double>>& samples,
                            std::int16_t offsetTenths, const OffsetLimits& limits) {
    ChannelOffset result;
    result.channel = channel;
    result.oldOffsetTenths = offsetTenths;
    const MeanSpread summary = Summarise(samples);
    result.samples = summary.count;
    result.mean = summary.mean;
    result.stdDev = summary.stdDev;
    // Open is tested first because a channel open at every poll has no mean either; NoSamples is
    // left for an empty list.
    if (summary.open)
        result.refusal = Refusal::Open;
    else if (!summary.mean)
        result.refusal = Refusal::NoSamples;
    else if (summary.stdDev && *summary.stdDev > limits.maxStdDev)
        result.refusal = Refusal::TooNoisy;
    else
        result.refusal = Refusal::None;
    return result;
}

ChannelOffset ComputeOffset(int channel, const std::vector<std::optional<double>>& samples, double reference,
                            std::int16_t oldOffsetTenths, const OffsetLimits& limits) {
    ChannelOffset result = SampleFigures(channel, samples, oldOffsetTenths, limits);
    if (result.refusal == Refusal::Open || result.refusal == Refusal::NoSamples)
        return result;
    // The mean exists here, since the refusals without one have returned. Old offset 0.5,
    // reference 100.0 and mean 100.7 give -0.2, stored as -2.
    const double proposed = oldOffsetTenths / 10.0 + (reference - *result.mean);
    result.newOffsetTenths = CelsiusToTenths(proposed);
    // A noisy channel keeps the computed offset for display, but its refusal still makes
    // Writable() false.
    if (result.refusal == Refusal::TooNoisy)
        return result;
    // A value that cannot be converted to tenths counts as out of range. The limits are rounded to
    // whole tenths, so an offset exactly on a limit is accepted.
    if (!result.newOffsetTenths || *result.newOffsetTenths < std::lround(limits.minOffset * 10) ||
        *result.newOffsetTenths > std::lround(limits.maxOffset * 10)) {
        result.refusal = Refusal::OffsetOutOfRange;
        return result;
    }
    result.refusal = Refusal::None;
    return result;
}

std::optional<double> ReferenceFromSamples(const std::vector<std::optional<double>>& samples) {
    const MeanSpread summary = Summarise(samples);
    // A single open sample discards the mean; the spread is not judged here, that is left to
    // SampleFigures.
    if (summary.open)
        return std::nullopt;
    return summary.mean;
}

} // namespace mv61q::calibration
