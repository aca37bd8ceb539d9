#pragma once

// Sensor health from a module's readings over time, channel by channel:
// - Open: the channel reads the open-circuit value (broken or disconnected thermocouple);
// - Stuck: it has read exactly one value for `stuckSeconds` while other channels moved;
// - Noisy: its spread around its own trend exceeds `noiseStdDev`;
// - OutOfRange: its reading lies outside the measuring range of its thermocouple type;
// - Reversed: it moves against the others while they move together (a hint of reversed polarity).
// Time is passed in, so the checks are tested without a clock.

#include "readings.h"
#include "window_stats.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace mv61q::calibration {

enum class HealthHint : std::uint8_t { Open, Stuck, Noisy, OutOfRange, Reversed };

// Plain-language English hint for a technician; a stable key for JSON ("open", "stuck", ...).
std::string_view HintText(HealthHint hint);
std::string_view HintKey(HealthHint hint);

struct HealthLimits {
    double windowSeconds = 120.0;   // noise and movement are judged over this window
    double noiseStdDev = 0.5;       // degrees Celsius around the trend
    double stuckSeconds = 60.0;     // one value for this long...
    double othersMoveAtLeast = 0.3; // ...while another channel's readings spread this much
    double movingPerMinute = 0.5;   // degrees per minute that count as moving, for Reversed
    int movingTogetherAtLeast = 2;  // other channels that must move together for Reversed
};

class HealthMonitor {
public:
    explicit HealthMonitor(HealthLimits limits = {});

    // One poll: readings (nothing = open) and each channel's thermocouple type code (0..7; nothing
    // when unknown, which skips the range check).
    void Add(double timeS, const Readings& readings, const std::array<std::optional<std::uint16_t>, Channels>& types);
    // The hints for channel 1..8 as of the last poll, in the order of the enum.
    std::vector<HealthHint> Hints(int channel) const;
    const HealthLimits& Limits() const { return m_limits; }

private:
    struct State {
        WindowStats window;
        std::optional<double> value;
        bool open = false;
        std::optional<std::uint16_t> type;
        std::optional<double> constantSince; // when the current run of one value began
    };

    HealthLimits m_limits;
    std::vector<State> m_states;
    double m_now = 0;
};

} // namespace mv61q::calibration
