/*
 * Holds one simulated module's registers and carries out reads and writes on them. PlaceOf turns a
 * register number into a block and an index, and the block's quantity selects the field. Station
 * and line settings exist twice: a write changes the stored copy, and the active copy follows at a
 * restart, or at once on a communication reset. CheckWrite judges a value without changing
 * anything, and Write asks it again, so a refused value has no effect.
 */
#include "module.h"

#include "register_map.h"
#include "thermocouple.h"
#include "values.h"

#include <algorithm>

namespace mv61q::sim {

Module::Module(const ModuleSetup& setup, SimTime now)
    : setup_(setup), random_(setup.seed), storedAddress_(setup.address), activeAddress_(setup.address),
      storedLine_(setup.line), activeLine_(setup.line), thermal_(setup.thermal, setup.seed ^ 0x3C3C3C3CU, now),
      // Not powered up at start: the module has been running for a while, its reset window long closed.
      bootTime_(setup.powerUpAtStart ? now : now - setup.resetWindow - std::chrono::seconds{1}) {
    // The id is drawn from the seeded generator when the setup gives none, so the same seed gives
    // the same id.
    id_ = setup.id ? *setup.id : static_cast<std::uint16_t>(random_() & 0xFFFF);
}

// Offsets, types and the id survive. The boot time is set ahead of now by the restart silence.
void Module::Restart(SimTime now) {
    activeAddress_ = storedAddress_;
    activeLine_ = storedLine_;
    bootTime_ = now + setup_.restartSilence;
}

// Station and line registers show the stored values: after baud code 6 is written to a module
// running at 9600, this returns 6 while the line stays at 9600 until a restart.
std::optional<std::uint16_t> Module::Read(std::uint16_t reg, SimTime now) {
    const auto at = PlaceOf(reg);
    if (!at)
        return std::nullopt;
    switch (at->block->quantity) {
    case Quantity::StationAddress:
        return storedAddress_;
    case Quantity::BaudCode:
        return storedLine_.baud;
    case Quantity::ModuleTemperature:
        return static_cast<std::uint16_t>(thermal_.ModuleTenths(now));
    case Quantity::ModuleId:
        return id_;
    case Quantity::StopBitsCode:
        return storedLine_.stopBits;
    case Quantity::ParityCode:
        return storedLine_.parity;
    case Quantity::Temperature:
        // A write changes the set type but not the wired one, so the two can differ and both go
        // into the calculation. The offset is applied to its result, and a negative value goes out
        // as two's complement: -5 becomes 0xFFFB.
        return static_cast<std::uint16_t>(ApplyOffset(
            thermal_.ChannelTenths(at->index, wiredTypes_[at->index], types_[at->index], now), offsets_[at->index]));
    case Quantity::Offset:
        return static_cast<std::uint16_t>(offsets_[at->index]);
    case Quantity::Type:
        return types_[at->index];
    case Quantity::Probe:
    case Quantity::Restart:
    case Quantity::CommReset:
        return 0;
    }
    return 0;
}

WriteCheck Module::CheckWrite(std::uint16_t reg, std::uint16_t value, SimTime now) const {
    const auto at = PlaceOf(reg);
    // The address is judged before the value, so a read-only register gives IllegalAddress
    // whatever is written.
    if (!at || !at->block->writable)
        return WriteCheck::IllegalAddress;
    bool valid = true;
    switch (at->block->quantity) {
    case Quantity::StationAddress:
        valid = IsValidStationAddress(value);
        break;
    case Quantity::BaudCode:
        valid = BaudRateOfCode(value).has_value();
        break;
    case Quantity::StopBitsCode:
        valid = IsValidStopBitsCode(value);
        break;
    case Quantity::ParityCode:
        valid = IsValidParityCode(value);
        break;
    case Quantity::Restart:
        valid = value == RestartCode;
        break;
    case Quantity::CommReset:
        // The right code outside the reset window is refused as an illegal value.
        valid = value == CommResetCode && InResetWindow(now);
        break;
    case Quantity::Type:
        valid = TypeLetterOfCode(value).has_value();
        break;
    default: // offsets: any signed 16-bit value
        break;
    }
    return valid ? WriteCheck::Accepted : WriteCheck::IllegalValue;
}

void Module::Write(std::uint16_t reg, std::uint16_t value, SimTime now) {
    if (CheckWrite(reg, value, now) != WriteCheck::Accepted)
        return;
    // An accepted write has a mapped register, so the place can be used unchecked.
    const auto at = PlaceOf(reg);
    switch (at->block->quantity) {
    case Quantity::StationAddress:
        storedAddress_ = value;
        break;
    case Quantity::BaudCode:
        storedLine_.baud = value;
        break;
    case Quantity::StopBitsCode:
        storedLine_.stopBits = value;
        break;
    case Quantity::ParityCode:
        storedLine_.parity = value;
        break;
    case Quantity::Restart:
        // Puts earlier writes of station and line settings into force.
        Restart(now);
        break;
    case Quantity::CommReset:
        // Takes effect at once, so that the master can talk to the module at 9600 8 N 1 right away.
        storedAddress_ = activeAddress_ = DefaultStation;
        storedLine_ = activeLine_ = DefaultLine;
        break;
    case Quantity::Offset:
        // The register's bits are taken as signed: 0xFFF6 is stored as -10.
        offsets_[at->index] = static_cast<std::int16_t>(value);
        break;
    case Quantity::Type:
        types_[at->index] = value;
        break;
    default:
        break;
    }
}

// Stored and active settings are checked separately because they differ between a write and the
// next restart.
bool Module::TablesValid() const {
    return IsValidStationAddress(storedAddress_) && IsValidStationAddress(activeAddress_) &&
           IsValidLine(storedLine_) && IsValidLine(activeLine_) &&
           std::all_of(types_.begin(), types_.end(), [](std::uint16_t t) { return TypeLetterOfCode(t).has_value(); });
}

} // namespace mv61q::sim
