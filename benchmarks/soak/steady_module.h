#pragma once

// What mv61q-sim --steady reads, for the soaks that compare what a program shows with what the module
// holds: no wander and no noise, so a channel reads its starting temperature for its configured type,
// moved by its offset, and the module its own temperature.

#include "thermal_model.h"
#include "thermocouple.h"
#include "values.h"

#include <cstddef>
#include <cstdint>

namespace mv61q::bench {

// Channel 0..7's temperature register for the type and offset the module holds.
inline std::int16_t SteadyChannelTenths(std::size_t channel, std::uint16_t type, std::int16_t offsetTenths) {
    static const sim::ThermalSetup thermal{};
    const std::int16_t reading =
        sim::ThermocoupleTenths(thermal.channels[channel].startC, thermal.moduleC, 0, type);
    return sim::ApplyOffset(reading, offsetTenths);
}

// The module's own temperature register.
inline std::int16_t SteadyModuleTenths() {
    static const sim::ThermalSetup thermal{};
    return CelsiusToTenths(thermal.moduleC).value_or(TemperatureError);
}

} // namespace mv61q::bench
