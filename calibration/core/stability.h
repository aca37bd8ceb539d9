#pragma once

// Waiting for stable readings before a calibration samples them. A channel is within the limits when
// its window is full, it is not open, its drift is at most `maxDriftPerMinute` and its standard
// deviation at most `maxStdDev`; the readings are stable when every chosen channel has been within
// the limits for `holdSeconds` without a break. The defaults suit thermocouples in an ice bath or a
// dry-block calibrator, read at the module's 0.1 °C.

#include "readings.h"
#include "window_stats.h"

#include <vector>

namespace mv61q::calibration {

struct StabilityLimits {
    double windowSeconds = 60.0;
    double maxDriftPerMinute = 0.1;
    double maxStdDev = 0.2;
    double holdSeconds = 30.0;
};

struct ChannelStability {
    int channel = 0;
    std::optional<double> value;
    bool open = false;
    std::optional<double> driftPerMinute;
    std::optional<double> stdDev;
    bool withinLimits = false;
    double stableForSeconds = 0; // how long it has been within the limits without a break
};

class StabilityTracker {
public:
    // `channels`: 1..8, the channels to calibrate (and the reference channel, if one is used).
    StabilityTracker(std::vector<int> channels, StabilityLimits limits);

    void Add(double timeS, const Readings& readings);
    ChannelStability Channel(int channel) const;
    const std::vector<int>& ChosenChannels() const { return m_channels; }
    // Every chosen channel within the limits for the hold time.
    bool Stable() const;
    const StabilityLimits& Limits() const { return m_limits; }

private:
    struct State {
        WindowStats stats;
        std::optional<double> value;
        bool open = false;
        std::optional<double> withinSince;
    };
    State& StateOf(int channel);
    const State* Find(int channel) const;

    std::vector<int> m_channels;
    StabilityLimits m_limits;
    std::vector<State> m_states;
    double m_now = 0;
};

} // namespace mv61q::calibration
