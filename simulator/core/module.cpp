#include "module.h"

#include "thermocouple.h"

#include <algorithm>
#include <cmath>

namespace mv61q::sim {

namespace {

enum class Kind {
    Filler,
    StationAddress,
    BaudCode,
    ModuleTemperature,
    ModuleId,
    StopBits,
    Parity,
    Restart,
    Temperature,
    CommReset,
    Offset,
    Type
};

struct Block {
    std::uint16_t first;
    std::uint16_t count;
    Kind kind;
    bool writable;
};

// The register map. Registers outside these blocks do not exist.
constexpr std::array<Block, 12> Map{{
    {reg::FirstRegisters, 5, Kind::Filler, false},
    {reg::StationAddress, 1, Kind::StationAddress, true},
    {reg::BaudCode, 1, Kind::BaudCode, true},
    {reg::ModuleTemperature, 1, Kind::ModuleTemperature, false},
    {reg::ModuleId, 1, Kind::ModuleId, false},
    {reg::StopBitsCode, 1, Kind::StopBits, true},
    {reg::ParityCode, 1, Kind::Parity, true},
    {reg::Restart, 1, Kind::Restart, true},
    {reg::Temperature1, reg::Channels, Kind::Temperature, false},
    {reg::CommReset, 1, Kind::CommReset, true},
    {reg::Offset1, reg::Channels, Kind::Offset, true},
    {reg::Type1, reg::Channels, Kind::Type, true},
}};

struct Location {
    Block block;
    int index;
};

std::optional<Location> Find(std::uint16_t reg) {
    for (const Block& block : Map)
        if (reg >= block.first && reg - block.first < block.count)
            return Location{block, reg - block.first};
    return std::nullopt;
}

constexpr SimTime DriftStep = std::chrono::seconds{1};
constexpr int MaxDriftSteps = 120; // after a long quiet spell the walk has forgotten where it started
constexpr double ChannelDriftLimitC = 3.0;
constexpr double ModuleDriftLimitC = 1.0;
constexpr double NoiseC = 0.15;

} // namespace

Module::Module(const ModuleSetup& setup, SimTime now)
    : setup_(setup), random_(setup.seed), storedAddress_(setup.address), activeAddress_(setup.address),
      storedLine_(setup.line), activeLine_(setup.line), lastDrift_(now),
      // Not powered up at start: the module has been running for a while, its reset window long closed.
      bootTime_(setup.powerUpAtStart ? now : now - setup.resetWindow - std::chrono::seconds{1}) {
    id_ = setup.id ? *setup.id : static_cast<std::uint16_t>(random_() & 0xFFFF);
}

void Module::Restart(SimTime now) {
    activeAddress_ = storedAddress_;
    activeLine_ = storedLine_;
    bootTime_ = now + setup_.restartSilence;
}

void Module::Drift(SimTime now) {
    if (setup_.steady || now <= lastDrift_)
        return;
    const auto steps = std::min<long long>((now - lastDrift_) / DriftStep, MaxDriftSteps);
    if (steps <= 0)
        return;
    lastDrift_ = now;
    std::uniform_real_distribution<double> step(-0.1, 0.1);
    for (long long i = 0; i < steps; ++i) {
        for (double& drift : drift_)
            drift = std::clamp(drift * 0.99 + step(random_), -ChannelDriftLimitC, ChannelDriftLimitC);
        moduleDrift_ =
            std::clamp(moduleDrift_ * 0.99 + step(random_) / 4, -ModuleDriftLimitC, ModuleDriftLimitC);
    }
}

double Module::Noise() {
    if (setup_.steady)
        return 0.0;
    return std::uniform_real_distribution<double>(-NoiseC, NoiseC)(random_);
}

std::int16_t Module::ModuleTenths() {
    return static_cast<std::int16_t>(std::lround((setup_.moduleC + moduleDrift_) * 10.0));
}

std::int16_t Module::ChannelTenths(int channel) {
    if (setup_.open[channel])
        return TemperatureError;
    const double coldC = setup_.moduleC + moduleDrift_;
    const double hotC = setup_.hotJunctionC[channel] + drift_[channel] + Noise();
    return ApplyOffset(ThermocoupleTenths(hotC, coldC, wiredTypes_[channel], types_[channel]),
                       offsets_[channel]);
}

std::optional<std::uint16_t> Module::Read(std::uint16_t reg, SimTime now) {
    const auto at = Find(reg);
    if (!at)
        return std::nullopt;
    Drift(now);
    switch (at->block.kind) {
    case Kind::StationAddress:
        return storedAddress_;
    case Kind::BaudCode:
        return storedLine_.baud;
    case Kind::ModuleTemperature:
        return static_cast<std::uint16_t>(ModuleTenths());
    case Kind::ModuleId:
        return id_;
    case Kind::StopBits:
        return storedLine_.stopBits;
    case Kind::Parity:
        return storedLine_.parity;
    case Kind::Temperature:
        return static_cast<std::uint16_t>(ChannelTenths(at->index));
    case Kind::Offset:
        return static_cast<std::uint16_t>(offsets_[at->index]);
    case Kind::Type:
        return types_[at->index];
    case Kind::Filler:
    case Kind::Restart:
    case Kind::CommReset:
        return 0;
    }
    return 0;
}

WriteCheck Module::CheckWrite(std::uint16_t reg, std::uint16_t value, SimTime now) const {
    const auto at = Find(reg);
    if (!at || !at->block.writable)
        return WriteCheck::IllegalAddress;
    bool valid = true;
    switch (at->block.kind) {
    case Kind::StationAddress:
        valid = IsValidStationAddress(value);
        break;
    case Kind::BaudCode:
        valid = IsValidBaudCode(value);
        break;
    case Kind::StopBits:
        valid = IsValidStopBitsCode(value);
        break;
    case Kind::Parity:
        valid = IsValidParityCode(value);
        break;
    case Kind::Restart:
        valid = value == RestartCode;
        break;
    case Kind::CommReset:
        valid = value == CommResetCode && InResetWindow(now);
        break;
    case Kind::Type:
        valid = value < ThermocoupleTypes;
        break;
    default: // offsets: any signed 16-bit value
        break;
    }
    return valid ? WriteCheck::Accepted : WriteCheck::IllegalValue;
}

void Module::Write(std::uint16_t reg, std::uint16_t value, SimTime now) {
    if (CheckWrite(reg, value, now) != WriteCheck::Accepted)
        return;
    const auto at = Find(reg);
    switch (at->block.kind) {
    case Kind::StationAddress:
        storedAddress_ = value;
        break;
    case Kind::BaudCode:
        storedLine_.baud = value;
        break;
    case Kind::StopBits:
        storedLine_.stopBits = value;
        break;
    case Kind::Parity:
        storedLine_.parity = value;
        break;
    case Kind::Restart:
        Restart(now);
        break;
    case Kind::CommReset:
        // Takes effect at once, so that the master can talk to the module at 9600 8 N 1 right away.
        storedAddress_ = activeAddress_ = DefaultAddress;
        storedLine_ = activeLine_ = DefaultLine;
        break;
    case Kind::Offset:
        offsets_[at->index] = static_cast<std::int16_t>(value);
        break;
    case Kind::Type:
        types_[at->index] = value;
        break;
    default:
        break;
    }
}

bool Module::TablesValid() const {
    const auto lineValid = [](const LineCodes& line) {
        return IsValidBaudCode(line.baud) && IsValidStopBitsCode(line.stopBits) &&
               IsValidParityCode(line.parity);
    };
    return IsValidStationAddress(storedAddress_) && IsValidStationAddress(activeAddress_) &&
           lineValid(storedLine_) && lineValid(activeLine_) &&
           std::all_of(types_.begin(), types_.end(), [](std::uint16_t t) { return t < ThermocoupleTypes; });
}

} // namespace mv61q::sim
