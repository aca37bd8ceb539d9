#pragma once

// The MV61Q as a set of holding registers with the behaviour behind them: line settings that take
// effect at the next restart, a restart that silences the module for a while, a communication reset
// honoured only shortly after power-up, and eight thermocouple channels with drifting temperatures.

#include "line_codes.h"
#include "registers.h"
#include "thermal_model.h"
#include "sim_time.h"

#include <array>
#include <cstdint>
#include <optional>
#include <random>

namespace mv61q::sim {

struct ModuleSetup {
    std::uint16_t address = DefaultStation;
    LineCodes line = DefaultLine;
    std::optional<std::uint16_t> id; // drawn from the random source when not given
    std::uint32_t seed = 1;          // random source of the ID, the wander and the noise
    ThermalSetup thermal;            // the thermocouples and the module's own temperature
    bool powerUpAtStart = false;     // starting counts as power-up: the reset window is open
    SimTime resetWindow = std::chrono::seconds{2};
    SimTime restartSilence = std::chrono::seconds{1};
};

enum class WriteCheck { Accepted, IllegalAddress, IllegalValue };

class Module {
public:
    Module(const ModuleSetup& setup, SimTime now);

    // Value of a register, or nothing when the register is not in the map.
    std::optional<std::uint16_t> Read(std::uint16_t reg, SimTime now);
    // Whether a write of `value` to `reg` would be carried out now; changes nothing.
    WriteCheck CheckWrite(std::uint16_t reg, std::uint16_t value, SimTime now) const;
    // Carries out a write that CheckWrite accepted; does nothing for any other.
    void Write(std::uint16_t reg, std::uint16_t value, SimTime now);

    // Restart (by command or by cycling the power): silent for a while, then running with the stored
    // station address and line settings, the reset window open.
    void Restart(SimTime now);
    bool IsSilent(SimTime now) const { return now < bootTime_; }
    bool InResetWindow(SimTime now) const { return now >= bootTime_ && now - bootTime_ < setup_.resetWindow; }
    // When the module came or comes back from its last restart.
    SimTime BootTime() const { return bootTime_; }

    // Settings in force on the line, and those stored in the registers for the next restart.
    std::uint16_t ActiveAddress() const { return activeAddress_; }
    const LineCodes& ActiveLine() const { return activeLine_; }
    std::uint16_t StoredAddress() const { return storedAddress_; }
    const LineCodes& StoredLine() const { return storedLine_; }
    std::uint16_t Type(int channel) const { return types_.at(channel); }
    std::int16_t Offset(int channel) const { return offsets_.at(channel); }
    std::uint16_t Id() const { return id_; }

    // True while every stored value is one the module can hold; the fuzz target checks it.
    bool TablesValid() const;

    // The thermocouples, to change while running.
    ThermalModel& thermal() { return thermal_; }

private:
    ModuleSetup setup_;
    std::mt19937 random_;
    std::uint16_t id_ = 0;
    std::uint16_t storedAddress_;
    std::uint16_t activeAddress_;
    LineCodes storedLine_;
    LineCodes activeLine_;
    std::array<std::uint16_t, reg::Channels> types_{};
    std::array<std::uint16_t, reg::Channels> wiredTypes_{};
    std::array<std::int16_t, reg::Channels> offsets_{};
    ThermalModel thermal_;
    SimTime bootTime_;
};

} // namespace mv61q::sim
