/*
 * Computes temperatures on demand: reading a temperature first calls Advance, which moves the hot
 * junctions to the given time and then lets Wander take its random steps. ChannelTenths adds
 * wander, bias and noise to the hot junction and has ThermocoupleTenths turn the sum into a
 * reading. Changes to the true temperature or the ramp advance first, so that the time already
 * passed counts under the old values. Wander and noise draw from one generator, so the order of
 * calls affects the values that follow.
 */
#include "thermal_model.h"

#include "thermocouple.h"
#include "values.h"

#include <algorithm>
#include <cmath>

namespace mv61q::sim {

namespace {

constexpr SimTime WanderStep = std::chrono::seconds{1};
constexpr int MaxWanderSteps = 120; // after a long quiet spell the walk has forgotten where it started

double Seconds(SimTime t) {
    return std::chrono::duration<double>(t).count();
}

} // namespace

std::array<ChannelSetup, reg::Channels> ThermalSetup::DefaultChannels() {
    std::array<ChannelSetup, reg::Channels> channels{};
    constexpr std::array<double, reg::Channels> Start{25.0, 60.0, 100.0, 150.0, 200.0, 250.0, 300.0, 350.0};
    for (std::size_t i = 0; i < channels.size(); ++i)
        channels[i].startC = Start[i];
    return channels;
}

ThermalModel::ThermalModel(const ThermalSetup& setup, std::uint32_t seed, SimTime now)
    : setup_(setup), updated_(now), wandered_(now), random_(seed) {
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        const ChannelSetup& channel = setup.channels[i];
        // Without a trueC of its own the channel starts at its target; with startC 25 and trueC
        // 100 it starts at 25 and climbs.
        channels_[i] = Channel{channel, channel.startC, channel.trueC.value_or(channel.startC), now, 0.0, std::nullopt};
    }
}

// A base of 100 °C with a ramp of 6 °C per minute gives 103 °C after 30 s.
double ThermalModel::TrueC(const Channel& channel, SimTime at) const {
    return channel.trueBaseC + setup_.rampCPerMinute * Seconds(at - channel.trueSince) / 60.0;
}

void ThermalModel::Advance(SimTime now) {
    // A repeated or earlier time changes nothing, so several reads at one instant see the same hot
    // junction.
    if (now <= updated_)
        return;
    // A first-order lag behind a true temperature that changes at a steady rate r (°C/s): the hot
    // junction settles r·τ behind it, and what is left of the gap decays by e^(−Δt/τ).
    const double tau = Seconds(setup_.timeConstant);
    const double rate = setup_.rampCPerMinute / 60.0;
    // A time constant of zero would divide by zero; decay 0 puts the hot junction right on the
    // true temperature.
    const double decay = tau > 0.0 ? std::exp(-Seconds(now - updated_) / tau) : 0.0;
    for (Channel& channel : channels_) {
        // With no ramp, τ = 20 s, hot 25 and true 100 the gap is −75; after 20 s about 0.368 of it
        // is left and the hot junction is at about 72.4 °C.
        const double gap = channel.hotC - TrueC(channel, updated_) + rate * tau;
        channel.hotC = TrueC(channel, now) - rate * tau + gap * decay;
    }
    updated_ = now;
    Wander(now);
}

void ThermalModel::Wander(SimTime now) {
    if (setup_.wanderC <= 0.0)
        return;
    const auto steps = std::min<long long>((now - wandered_) / WanderStep, MaxWanderSteps);
    // Leaves wandered_ alone, so that reads less than a second apart still add up to a step.
    if (steps <= 0)
        return;
    // The fraction of a step is dropped: after 2.7 s two steps are taken and counting starts again
    // from now.
    wandered_ = now;
    const double limit = setup_.wanderC;
    std::uniform_real_distribution<double> step(-limit / 30.0, limit / 30.0);
    for (long long i = 0; i < steps; ++i) {
        // The factor 0.99 draws the walk back towards zero and the clamp bounds it; a limit of 3
        // °C gives steps of up to 0.1 °C.
        for (Channel& channel : channels_)
            channel.wanderC = std::clamp(channel.wanderC * 0.99 + step(random_), -limit, limit);
        moduleWanderC_ = std::clamp(moduleWanderC_ * 0.99 + step(random_) / 4, -limit / 3, limit / 3);
    }
}

double ThermalModel::HotC(int channel, SimTime now) {
    Advance(now);
    return channels_.at(static_cast<std::size_t>(channel)).hotC;
}

std::int16_t ThermalModel::ModuleTenths(SimTime now) {
    Advance(now);
    return CelsiusToTenths(setup_.moduleC + moduleWanderC_).value_or(TemperatureError);
}

std::int16_t ThermalModel::ChannelTenths(int index, std::uint16_t wiredType, std::uint16_t configuredType,
                                         SimTime now) {
    Advance(now);
    Channel& channel = channels_.at(static_cast<std::size_t>(index));
    // Open outranks stuck, and no stuck value is captured while the channel is open.
    if (channel.setup.open)
        return TemperatureError;
    if (channel.setup.stuck && channel.stuckAt)
        return *channel.stuckAt;
    double measuredC = channel.hotC + channel.wanderC + channel.setup.biasC;
    // A normal distribution needs a positive deviation, so zero noise must skip it.
    if (channel.setup.noiseC > 0.0)
        measuredC += std::normal_distribution<double>(0.0, channel.setup.noiseC)(random_);
    const std::int16_t tenths = ThermocoupleTenths(measuredC, setup_.moduleC + moduleWanderC_, wiredType,
                                                   configuredType, channel.setup.reversed);
    // The error value is kept too if that is what the first reading gives.
    if (channel.setup.stuck)
        channel.stuckAt = tenths;
    return tenths;
}

void ThermalModel::SetTrue(int index, double celsius, SimTime now) {
    Advance(now);
    Channel& channel = channels_.at(static_cast<std::size_t>(index));
    channel.trueBaseC = celsius;
    channel.trueSince = now;
}

void ThermalModel::SetHot(int index, double celsius, SimTime now) {
    // SetTrue must come first: its Advance would otherwise move the new hot-junction value by the
    // time already passed.
    SetTrue(index, celsius, now);
    channels_.at(static_cast<std::size_t>(index)).hotC = celsius;
}

void ThermalModel::SetRamp(double celsiusPerMinute, SimTime now) {
    Advance(now);
    for (Channel& channel : channels_) {
        // Fixes what the old rate has reached before the rate changes. From 100 °C, 10 minutes at
        // 6 °C per minute reach 160; without the new base, a rate of 0 would jump back to 100.
        channel.trueBaseC = TrueC(channel, now);
        channel.trueSince = now;
    }
    setup_.rampCPerMinute = celsiusPerMinute;
}

void ThermalModel::SetBias(int index, double celsius) {
    channels_.at(static_cast<std::size_t>(index)).setup.biasC = celsius;
}

void ThermalModel::SetNoise(int index, double celsius) {
    channels_.at(static_cast<std::size_t>(index)).setup.noiseC = std::max(celsius, 0.0);
}

void ThermalModel::SetOpen(int index, bool open) {
    channels_.at(static_cast<std::size_t>(index)).setup.open = open;
}

void ThermalModel::SetStuck(int index, bool stuck) {
    Channel& channel = channels_.at(static_cast<std::size_t>(index));
    channel.setup.stuck = stuck;
    // Cleared on every call, so setting stuck again captures a fresh reading.
    channel.stuckAt.reset();
}

void ThermalModel::SetReversed(int index, bool reversed) {
    channels_.at(static_cast<std::size_t>(index)).setup.reversed = reversed;
}

} // namespace mv61q::sim
