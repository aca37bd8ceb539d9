// What the thermocouples read over time: following a true temperature, ramps, the sensor's error and
// noise, and the faults of a sensor (stuck, reversed, open), also when changed while running.

#include "thermal_model.h"
#include "values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace mv61q::sim {
namespace {

using namespace std::chrono_literals;

// Starts from a model with wander and noise switched off and turns on one effect or a few at a
// time, so that the expected readings can be worked out by hand. Time is an argument of the calls
// and not taken from a clock, so hours pass without waiting. Quiet makes the setup, a test changes
// it or calls the model's setters, and Read gives a channel in degrees.
constexpr SimTime T0{1'000'000'000};
constexpr std::uint16_t TypeK = 0;

// One channel at 25 °C, no wander, no noise, following its true temperature with `tau`.
ThermalSetup Quiet(SimTime tau = 20s) {
    ThermalSetup setup;
    setup.wanderC = 0.0;
    setup.timeConstant = tau;
    for (ChannelSetup& channel : setup.channels) {
        channel.startC = 25.0;
        channel.noiseC = 0.0;
    }
    return setup;
}

double Read(ThermalModel& model, SimTime at, int channel = 0) {
    return model.ChannelTenths(channel, TypeK, TypeK, at) / 10.0;
}

TEST(ThermalModel, TheHotJunctionFollowsItsTrueTemperature) {
    const struct {
        const char* name;
        SimTime tau;
        double rampPerMinute;
        // Time since T0. For the last row 600 s at 6 per minute add 60, and the lag is 0.1 per
        // second times 20 s = 2, so 158 is expected.
        SimTime after;
        double expectedC;
    } cases[] = {
        {"at start", 20s, 0.0, 0s, 25.0},
        {"one time constant: 63 % of the way", 20s, 0.0, 20s, 25.0 + 75.0 * (1.0 - std::exp(-1.0))},
        {"fifteen time constants: there", 20s, 0.0, 300s, 100.0},
        {"no time constant: at once", 0s, 0.0, 1ms, 100.0},
        {"a ramp of 6 per minute without lag", 0s, 6.0, 60s, 106.0},
        {"a ramp lags rate x tau once settled", 20s, 6.0, 600s, 100.0 + 60.0 - 0.1 * 20.0},
    };
    for (const auto& c : cases) {
        ThermalSetup setup = Quiet(c.tau);
        setup.channels[0].trueC = 100.0;
        setup.rampCPerMinute = c.rampPerMinute;
        ThermalModel model(setup, 1, T0);
        // Readings come in tenths, so rounding alone can put them 0.05 off; the tolerance is just
        // above that.
        EXPECT_NEAR(Read(model, T0 + c.after), c.expectedC, 0.051) << c.name;
    }
}

TEST(ThermalModel, WithoutChangesTheReadingIsExactlyTheSetTemperature) {
    ThermalSetup setup = Quiet();
    // No true temperature is set, so the channel has nothing to move towards and stays at its
    // start, whatever the time constant.
    setup.channels[3].startC = 123.4;
    ThermalModel model(setup, 1, T0);
    for (SimTime at : {T0, T0 + 1s, T0 + 1h})
        EXPECT_EQ(model.ChannelTenths(3, TypeK, TypeK, at), 1234);
}

TEST(ThermalModel, BiasAndNoiseAreTheSensors) {
    ThermalSetup setup = Quiet();
    setup.channels[0].biasC = 0.7;
    setup.channels[1].noiseC = 0.5;
    ThermalModel model(setup, 42, T0);
    EXPECT_DOUBLE_EQ(Read(model, T0, 0), 25.7);
    std::vector<double> readings;
    // Nothing but the noise changes between these readings, so their spread is the noise.
    for (int i = 0; i < 2000; ++i)
        readings.push_back(Read(model, T0 + std::chrono::milliseconds{i}, 1));
    double mean = 0.0;
    for (double r : readings)
        mean += r / static_cast<double>(readings.size());
    double variance = 0.0;
    for (double r : readings)
        variance += (r - mean) * (r - mean) / static_cast<double>(readings.size() - 1);
    // With 2000 independent readings the mean strays by about 0.5 / sqrt(2000) = 0.011, so 0.05
    // leaves ample room.
    EXPECT_NEAR(mean, 25.0, 0.05);
    EXPECT_NEAR(std::sqrt(variance), 0.5, 0.05);
}

TEST(ThermalModel, AStuckSensorKeepsItsFirstReading) {
    ThermalSetup setup = Quiet(0s);
    setup.channels[0].stuck = true;
    // Noise and ramp would both move a reading that is not stuck.
    setup.channels[0].noiseC = 0.5;
    setup.rampCPerMinute = 10.0;
    ThermalModel model(setup, 3, T0);
    const double first = Read(model, T0);
    for (SimTime at : {T0 + 1s, T0 + 1min, T0 + 1h})
        EXPECT_DOUBLE_EQ(Read(model, at), first);
    model.SetStuck(0, false);
    // The ramp went on beneath the stuck reading: 25 + 10 * 60 minutes = 625. The tolerance is
    // four times the noise.
    EXPECT_NEAR(Read(model, T0 + 1h), 625.0, 2.0) << "free again, it follows the ramp";
}

TEST(ThermalModel, AReversedSensorMovesOppositeToTheTemperature) {
    ThermalSetup setup = Quiet(0s);
    setup.channels[0].reversed = true;
    setup.channels[1].reversed = false;
    ThermalModel model(setup, 1, T0);
    model.SetTrue(0, 100.0, T0);
    model.SetTrue(1, 100.0, T0);
    EXPECT_DOUBLE_EQ(Read(model, T0 + 1s, 0), -50.0) << "25 - (100 - 25)";
    model.SetTrue(0, 150.0, T0 + 2s);
    model.SetTrue(1, 150.0, T0 + 2s);
    // Mirrored about 25 again: 25 - (150 - 25) = -100. The second step starts from the true
    // temperature, not from the reversed reading.
    EXPECT_DOUBLE_EQ(Read(model, T0 + 3s, 0), -100.0);
    EXPECT_DOUBLE_EQ(Read(model, T0 + 3s, 1), 150.0);
}

TEST(ThermalModel, ChangesWhileRunning) {
    ThermalModel model(Quiet(20s), 1, T0);
    model.SetHot(0, 80.0, T0 + 1s);
    EXPECT_DOUBLE_EQ(Read(model, T0 + 1s), 80.0) << "a hot junction is taken at once";
    // An hour is 180 time constants, so the reading would be back at 25 if SetHot left the true
    // temperature where it was.
    EXPECT_DOUBLE_EQ(Read(model, T0 + 1h), 80.0) << "and stays";
    model.SetTrue(0, 40.0, T0 + 1h);
    EXPECT_NEAR(Read(model, T0 + 1h + 20s), 40.0 + 40.0 * std::exp(-1.0), 0.051);
    model.SetBias(1, -1.5);
    model.SetNoise(1, 0.0);
    EXPECT_DOUBLE_EQ(Read(model, T0 + 1h, 1), 23.5);
    model.SetRamp(-6.0, T0 + 2h);
    // Ten minutes at -6 take 60 off, and the lag of 2 keeps the reading above the falling
    // temperature: 40 - 60 + 2 = -18.
    EXPECT_NEAR(Read(model, T0 + 2h + 10min), 40.0 - 60.0 - (-0.1 * 20.0), 0.051);
    model.SetOpen(0, true);
    // Compared undivided, since an open sensor gives an error value and no temperature.
    EXPECT_EQ(model.ChannelTenths(0, TypeK, TypeK, T0 + 3h), TemperatureError);
}

TEST(ThermalModel, WanderStaysWithinItsLimit) {
    ThermalSetup setup = Quiet();
    setup.wanderC = 3.0;
    ThermalModel model(setup, 11, T0);
    // Both start beyond any possible reading, so the first one replaces them.
    double lowest = 1e9;
    double highest = -1e9;
    for (int second = 0; second < 7200; second += 7) {
        const SimTime at = T0 + std::chrono::seconds{second};
        const double reading = Read(model, at);
        lowest = std::min(lowest, reading);
        highest = std::max(highest, reading);
        EXPECT_NEAR(model.ModuleTenths(at) / 10.0, 25.0, 1.05);
    }
    EXPECT_GE(lowest, 25.0 - 3.0 - 1.05); // the channel's wander and the cold junction's
    EXPECT_LE(highest, 25.0 + 3.0 + 1.05);
    // A reading fixed at 25 would pass both limits above.
    EXPECT_GT(highest - lowest, 0.5) << "it moves";
}

} // namespace
} // namespace mv61q::sim
