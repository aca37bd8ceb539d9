/*
 * Decides when the chosen channels have settled enough to be sampled. Each Add feeds one poll to
 * the channels' windows and moves the clock; withinSince is set at the first poll that meets all
 * the limits and dropped at the first that breaks one. Channel and Stable only read this state, so
 * the hold time grows only through further calls of Add.
 */
#include "stability.h"

#include <algorithm>
#include <cmath>

namespace mv61q::calibration {

StabilityTracker::StabilityTracker(std::vector<int> channels, StabilityLimits limits)
    : m_channels(std::move(channels)), m_limits(limits) {
    for (std::size_t i = 0; i < m_channels.size(); ++i)
        m_states.push_back({WindowStats(m_limits.windowSeconds), std::nullopt, false, std::nullopt});
}

// States are found by position in m_channels, not by channel number; a channel that was not chosen
// gives nullptr, and Channel then returns its defaults.
const StabilityTracker::State* StabilityTracker::Find(int channel) const {
    const auto it = std::find(m_channels.begin(), m_channels.end(), channel);
    return it == m_channels.end() ? nullptr : &m_states[static_cast<std::size_t>(it - m_channels.begin())];
}

void StabilityTracker::Add(double timeS, const Readings& readings) {
    m_now = timeS;
    for (std::size_t i = 0; i < m_channels.size(); ++i) {
        const int channel = m_channels[i];
        State& state = m_states[i];
        // A number outside 1 to 8 never gets a withinSince, so Stable stays false while it is
        // among the chosen.
        if (channel < 1 || channel > Channels)
            continue;
        const auto& reading = readings[static_cast<std::size_t>(channel - 1)];
        state.open = !reading.has_value();
        state.value = reading;
        if (state.open) {
            state.stats.Clear(); // an open channel starts over when it comes back
        } else {
            state.stats.Add(timeS, *reading);
        }
        const auto drift = state.stats.DriftPerMinute();
        const auto spread = state.stats.StdDev();
        // A window counts as full when it spans all but one poll interval of its length.
        const bool full = state.stats.Count() >= 3 && state.stats.Covered() >= m_limits.windowSeconds * 0.9;
        const bool within = !state.open && full && drift && spread &&
                            std::fabs(*drift) <= m_limits.maxDriftPerMinute && *spread <= m_limits.maxStdDev;
        // The first time is kept while the limits hold: within since 70 s, the default hold of 30
        // s is reached at 100 s, but a breach at 90 s starts the wait again.
        if (!within)
            state.withinSince.reset();
        else if (!state.withinSince)
            state.withinSince = timeS;
    }
}

ChannelStability StabilityTracker::Channel(int channel) const {
    ChannelStability result;
    result.channel = channel;
    const State* state = Find(channel);
    if (state == nullptr)
        return result;
    result.value = state->value;
    result.open = state->open;
    result.driftPerMinute = state->stats.DriftPerMinute();
    result.stdDev = state->stats.StdDev();
    result.withinLimits = state->withinSince.has_value();
    result.stableForSeconds = state->withinSince ? m_now - *state->withinSince : 0.0;
    return result;
}

bool StabilityTracker::Stable() const {
    // all_of is true for an empty list, which would report stable readings with no channel chosen.
    if (m_channels.empty())
        return false;
    return std::all_of(m_states.begin(), m_states.end(), [this](const State& state) {
        return state.withinSince && m_now - *state.withinSince >= m_limits.holdSeconds;
    });
}

} // namespace mv61q::calibration
