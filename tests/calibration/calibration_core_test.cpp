// Calibration by comparison and sensor health, driven by readings in virtual time.

#include "health.h"
#include "offsets.h"
#include "stability.h"
#include "window_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace mv61q::calibration {
namespace {

TEST(WindowStats, DriftSpreadAndNoiseAroundTheTrend) {
    WindowStats ramp(60);
    for (int t = 0; t <= 120; ++t)
        ramp.Add(t, 20.0 + t / 60.0); // one degree a minute
    EXPECT_NEAR(*ramp.DriftPerMinute(), 1.0, 1e-9);
    EXPECT_NEAR(ramp.Covered(), 60.0, 1e-9); // only the last minute is held
    EXPECT_NEAR(*ramp.ResidualStdDev(), 0.0, 1e-9);
    EXPECT_GT(*ramp.StdDev(), 0.25); // a steady rise is spread, but not noise
    EXPECT_FALSE(ramp.Constant());

    WindowStats flat(60);
    flat.Add(0, 5.0);
    EXPECT_FALSE(flat.StdDev());
    EXPECT_FALSE(flat.Constant());
    flat.Add(1, 5.0);
    EXPECT_TRUE(flat.Constant());
    EXPECT_DOUBLE_EQ(*flat.DriftPerMinute(), 0.0);
}

TEST(Stability, EveryChosenChannelMustHoldStillForTheHoldTime) {
    StabilityLimits limits; // 60 s window, 0.1 °C/min, 0.2 °C, 30 s hold
    StabilityTracker tracker({1, 2}, limits);
    Readings readings{};
    double t = 0;
    const auto poll = [&](double ch1, std::optional<double> ch2) {
        readings[0] = ch1;
        readings[1] = ch2;
        tracker.Add(t, readings);
        t += 1.0;
    };
    // Channel 1 settles towards 0 °C; channel 2 is steady from the start.
    for (int i = 0; i < 120; ++i)
        poll(5.0 * std::exp(-i / 10.0), 0.1);
    EXPECT_FALSE(tracker.Stable()) << "channel 1 was still settling a minute ago";
    for (int i = 0; i < 60; ++i)
        poll(0.0, 0.1);
    EXPECT_TRUE(tracker.Stable());
    EXPECT_TRUE(tracker.Channel(2).withinLimits);
    EXPECT_GE(tracker.Channel(2).stableForSeconds, 30.0);

    // An open reading breaks it; the channel has to fill its window again.
    poll(0.0, std::nullopt);
    EXPECT_FALSE(tracker.Stable());
    EXPECT_TRUE(tracker.Channel(2).open);
    for (int i = 0; i < 70; ++i)
        poll(0.0, 0.1);
    EXPECT_FALSE(tracker.Stable()) << "window full, but not yet held for 30 s";
    for (int i = 0; i < 30; ++i)
        poll(0.0, 0.1);
    EXPECT_TRUE(tracker.Stable());

    // A slow drift above the limit is never stable.
    StabilityTracker drifting({3}, limits);
    for (int i = 0; i < 300; ++i) {
        readings[2] = i * 0.5 / 60.0; // 0.5 °C a minute
        drifting.Add(i, readings);
    }
    EXPECT_FALSE(drifting.Stable());
    EXPECT_NEAR(*drifting.Channel(3).driftPerMinute, 0.5, 1e-6);
}

TEST(Offsets, NewOffsetMakesTheChannelReadTheReference) {
    const OffsetLimits limits; // spread 0.3 °C, offsets -12.8..12.7
    using Samples = std::vector<std::optional<double>>;
    struct Case {
        std::string what;
        Samples samples;
        double reference;
        std::int16_t oldOffset;
        Refusal refusal;
        std::optional<std::int16_t> newOffset;
    };
    const std::vector<Case> cases = {
        {"reads 0.8 too high", {0.8, 0.8, 0.9, 0.7}, 0.0, 0, Refusal::None, -8},
        {"the old offset counts", {100.3, 100.4, 100.2}, 100.0, 5, Refusal::None, 2},
        {"rounded to 0.1 °C", {0.34, 0.35, 0.35}, 0.0, 0, Refusal::None, -3},
        {"already right", {25.0, 25.0}, 25.0, -12, Refusal::None, -12},
        {"open during sampling", {0.1, std::nullopt, 0.1}, 0.0, 0, Refusal::Open, std::nullopt},
        {"never read", {}, 0.0, 0, Refusal::NoSamples, std::nullopt},
        {"noisy", {0.0, 1.0, -1.0, 0.5}, 0.0, 0, Refusal::TooNoisy, -1},
        {"beyond the module's range", {-13.0, -13.0}, 0.0, 0, Refusal::OffsetOutOfRange, 130},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ChannelOffset result = ComputeOffset(3, c.samples, c.reference, c.oldOffset, limits);
        EXPECT_EQ(result.channel, 3);
        EXPECT_EQ(result.refusal, c.refusal);
        EXPECT_EQ(result.newOffsetTenths, c.newOffset);
        EXPECT_EQ(result.Writable(), c.refusal == Refusal::None);
    }
    EXPECT_DOUBLE_EQ(*ReferenceFromSamples({99.9, 100.1}), 100.0);
    EXPECT_FALSE(ReferenceFromSamples({99.9, std::nullopt}));
}

TEST(Health, EachHintAppearsForItsFaultAndNotForAHealthyChannel) {
    HealthMonitor monitor;
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 2.0);
    std::array<std::optional<std::uint16_t>, Channels> types{};
    types.fill(0);  // K
    types[5] = 4;   // channel 6 is set to T, whose range ends at 400 °C
    types[7] = std::nullopt; // channel 8's type is unknown: no range check
    // Three minutes of everything warming by 2 °C a minute.
    for (int t = 0; t <= 180; ++t) {
        const double rise = 2.0 * t / 60.0;
        Readings r;
        r[0] = 100.0 + rise;                 // healthy
        r[1] = 100.0 - rise;                 // reversed
        r[2] = 100.0;                        // stuck
        r[3] = 100.0 + rise + noise(random); // noisy
        r[4] = std::nullopt;                 // open
        r[5] = 450.0 + rise;                 // out of the T range
        r[6] = 100.0 + rise;                 // healthy
        r[7] = 2000.0 + rise;                // beyond any range, but its type is unknown
        monitor.Add(t, r, types);
    }
    const std::vector<std::vector<HealthHint>> expected = {
        {},
        {HealthHint::Reversed},
        {HealthHint::Stuck},
        {HealthHint::Noisy},
        {HealthHint::Open},
        {HealthHint::OutOfRange},
        {},
        {},
    };
    for (int ch = 1; ch <= Channels; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_EQ(monitor.Hints(ch), expected[static_cast<std::size_t>(ch - 1)]);
    }
}

TEST(Health, NothingIsStuckOrReversedWhenNothingMoves) {
    HealthMonitor monitor;
    std::array<std::optional<std::uint16_t>, Channels> types{};
    for (int t = 0; t <= 600; ++t) {
        Readings r;
        for (int ch = 0; ch < Channels; ++ch)
            r[static_cast<std::size_t>(ch)] = 25.0 + ch; // a steady bench: every channel still
        monitor.Add(t, r, types);
    }
    for (int ch = 1; ch <= Channels; ++ch)
        EXPECT_TRUE(monitor.Hints(ch).empty()) << ch;
}

} // namespace
} // namespace mv61q::calibration
