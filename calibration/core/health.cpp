/*
 * Judges each channel of a module from the run of its own readings and from what the other
 * channels do in the same window. A poll goes in through Add, which updates one state per channel
 * and the monitor's clock; Hints only reads those states, so its answer is as of the last poll.
 * Stuck and Reversed compare a channel with the others, so a lone working channel gets neither.
 */
#include "health.h"

#include "values.h"

#include <algorithm>
#include <cmath>

namespace mv61q::calibration {

std::string_view HintText(HealthHint hint) {
    switch (hint) {
    case HealthHint::Open:
        return "open circuit: thermocouple broken or not connected";
    case HealthHint::Stuck:
        return "stuck: the reading does not change while the others do";
    case HealthHint::Noisy:
        return "noisy: the reading jumps more than a thermocouple should";
    case HealthHint::OutOfRange:
        return "outside the range of its thermocouple type: wrong type set?";
    case HealthHint::Reversed:
        return "moves against the other channels: polarity reversed?";
    }
    return "";
}

std::string_view HintKey(HealthHint hint) {
    switch (hint) {
    case HealthHint::Open:
        return "open";
    case HealthHint::Stuck:
        return "stuck";
    case HealthHint::Noisy:
        return "noisy";
    case HealthHint::OutOfRange:
        return "out-of-range";
    case HealthHint::Reversed:
        return "reversed";
    }
    return "";
}

HealthMonitor::HealthMonitor(HealthLimits limits) : m_limits(limits) {
    // Index i holds channel i + 1, the same order as the readings and types passed to Add.
    for (int i = 0; i < Channels; ++i)
        m_states.push_back({WindowStats(m_limits.windowSeconds), std::nullopt, false, std::nullopt, std::nullopt});
}

void HealthMonitor::Add(double timeS, const Readings& readings,
                        const std::array<std::optional<std::uint16_t>, Channels>& types) {
    m_now = timeS;
    for (std::size_t i = 0; i < m_states.size(); ++i) {
        State& state = m_states[i];
        state.type = types[i];
        const auto& reading = readings[i];
        state.open = !reading.has_value();
        // An open poll wipes the history, so noise, drift and the stuck time start afresh when the
        // channel comes back instead of spanning the gap.
        if (state.open) {
            state.window.Clear();
            state.constantSince.reset();
            state.value.reset();
            continue;
        }
        // The run of one value restarts at every change: 20.0 at 0 s and 30 s, then 20.1 at 40 s,
        // gives 0, 0 and 40.
        if (!state.value || *state.value != *reading || !state.constantSince)
            state.constantSince = timeS;
        state.value = reading;
        state.window.Add(timeS, *reading);
    }
}

std::vector<HealthHint> HealthMonitor::Hints(int channel) const {
    std::vector<HealthHint> hints;
    if (channel < 1 || channel > Channels)
        return hints;
    const State& state = m_states[static_cast<std::size_t>(channel - 1)];
    if (state.open) {
        hints.push_back(HealthHint::Open);
        return hints;
    }
    // Before the first poll open is still false and value empty, which gives no hint rather than
    // Open.
    if (!state.value)
        return hints;

    // The channel itself is left out: its window is longer than the stuck time by default, so its
    // own earlier movement could otherwise pass for the others'.
    const bool othersMove = std::any_of(m_states.begin(), m_states.end(), [&](const State& other) {
        return &other != &state && !other.open && other.window.Range() >= m_limits.othersMoveAtLeast;
    });
    if (state.constantSince && m_now - *state.constantSince >= m_limits.stuckSeconds && othersMove)
        hints.push_back(HealthHint::Stuck);

    // The spread is taken around the trend, so a steady ramp is not noise.
    if (const auto noise = state.window.ResidualStdDev(); noise && state.window.Count() >= 5 &&
                                                          *noise > m_limits.noiseStdDev)
        hints.push_back(HealthHint::Noisy);

    if (state.type) {
        if (const auto range = RangeOfType(*state.type); range && (*state.value < range->minC || *state.value > range->maxC))
            hints.push_back(HealthHint::OutOfRange);
    }

    // The others' common movement: the median drift of the channels that are not open.
    std::vector<double> othersDrift;
    for (const State& other : m_states)
        if (&other != &state && !other.open)
            if (const auto drift = other.window.DriftPerMinute())
                othersDrift.push_back(*drift);
    const auto ownDrift = state.window.DriftPerMinute();
    if (ownDrift && !othersDrift.empty()) {
        std::sort(othersDrift.begin(), othersDrift.end());
        // For an even count this is the upper of the two middle values: -0.2, 0.6, 0.8 and 1.0
        // give 0.8. One odd channel cannot drag it as it would a mean.
        const double common = othersDrift[othersDrift.size() / 2];
        const double moving = m_limits.movingPerMinute;
        const auto together = std::count_if(othersDrift.begin(), othersDrift.end(), [&](double d) {
            return std::fabs(d) >= moving / 2 && (d > 0) == (common > 0);
        });
        // With the defaults, others at 0.6 and 0.7 give common 0.7 and two together, so an own
        // drift of -0.3 counts as Reversed; -0.2 is below half of 0.5 and does not.
        if (std::fabs(common) >= moving && together >= m_limits.movingTogetherAtLeast &&
            std::fabs(*ownDrift) >= moving / 2 && (*ownDrift > 0) != (common > 0))
            hints.push_back(HealthHint::Reversed);
    }
    return hints;
}

} // namespace mv61q::calibration
