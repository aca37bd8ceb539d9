#pragma once

// What the module's eight thermocouples and its own cold junction are doing: each channel's hot junction
// follows its true temperature with a time constant (the true temperature may ramp, or be set while the
// simulator runs), wanders slowly at random, and the sensor adds its error (bias) and noise to what it
// measures. Faults of a sensor: open (the error value), stuck (it keeps the first value it read),
// reversed (wired with its polarity swapped: it moves opposite to the temperature). Time is passed in.

#include "registers.h"
#include "sim_time.h"

#include <array>
#include <cstdint>
#include <optional>
#include <random>

namespace mv61q::sim {

inline constexpr double DefaultNoiseC = 0.1; // standard deviation of a reading's noise

struct ChannelSetup {
    double startC = 25.0;        // hot-junction temperature at start
    std::optional<double> trueC; // the temperature it moves to (default: where it starts)
    double biasC = 0.0;          // sensor error: how much it measures above its hot junction
    double noiseC = DefaultNoiseC;
    bool open = false;
    bool stuck = false;
    bool reversed = false;
};

struct ThermalSetup {
    std::array<ChannelSetup, reg::Channels> channels = DefaultChannels();
    double moduleC = 25.0;       // the module's own temperature, its cold junction
    double wanderC = 3.0;        // channels wander at random within ± this (the module within a third); 0: none
    SimTime timeConstant = std::chrono::seconds{20}; // of a hot junction following its true temperature
    double rampCPerMinute = 0.0; // every true temperature changes at this rate from the start

    // 25, 60, 100, 150, 200, 250, 300 and 350 °C.
    static std::array<ChannelSetup, reg::Channels> DefaultChannels();
};

class ThermalModel {
public:
    ThermalModel(const ThermalSetup& setup, std::uint32_t seed, SimTime now);

    // What a channel measures now, in tenths of a degree: the temperature a module set to
    // `configuredType` derives from the `wiredType` thermocouple, before the channel's offset. The error
    // value for an open channel and outside the configured type's range.
    std::int16_t ChannelTenths(int channel, std::uint16_t wiredType, std::uint16_t configuredType, SimTime now);
    // The module's own temperature in tenths of a degree.
    std::int16_t ModuleTenths(SimTime now);

    // Changes while running (channel 0..7). A new true temperature is approached with the time
    // constant; a hot-junction temperature is taken at once.
    void SetTrue(int channel, double celsius, SimTime now);
    void SetHot(int channel, double celsius, SimTime now);
    void SetRamp(double celsiusPerMinute, SimTime now);
    void SetBias(int channel, double celsius);
    void SetNoise(int channel, double celsius);
    void SetOpen(int channel, bool open);
    void SetStuck(int channel, bool stuck); // stuck at the next value it reads
    void SetReversed(int channel, bool reversed);

    // The hot junction's temperature now, without wander, bias or noise.
    double HotC(int channel, SimTime now);

private:
    struct Channel {
        ChannelSetup setup;
        double hotC;
        double trueBaseC;  // the true temperature at trueSince, from where the ramp goes on
        SimTime trueSince;
        double wanderC = 0.0;
        std::optional<std::int16_t> stuckAt;
    };
    double TrueC(const Channel& channel, SimTime at) const;
    // Brings every channel to `now`.
    void Advance(SimTime now);
    void Wander(SimTime now);

    ThermalSetup setup_;
    std::array<Channel, reg::Channels> channels_;
    double moduleWanderC_ = 0.0;
    SimTime updated_;
    SimTime wandered_;
    std::mt19937 random_;
};

} // namespace mv61q::sim
