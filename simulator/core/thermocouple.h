#pragma once

// What a thermocouple channel reads. The wired thermocouple makes a voltage from the difference between
// its hot junction and the module (the cold junction); the module turns that voltage back into a
// temperature with the sensitivity of the type it is set to. A channel set to the type that is wired
// reads the hot junction; set to another type it reads a scaled value, as a real module would.

#include <cstdint>

namespace mv61q::sim {

// The reading in tenths of a degree, before the channel's offset: the temperature that a module set to
// `configuredType` derives from a `wiredType` thermocouple at `hotC` with its cold junction at `coldC`.
// Returns the error value (TemperatureError) when that temperature lies outside the configured type's
// measuring range or a type code is not one of the module's (values.h).
// A `reversed` thermocouple (its wires swapped at the terminals) makes the opposite voltage: it reads as
// far below the cold junction as the hot junction is above it.
std::int16_t ThermocoupleTenths(double hotC, double coldC, std::uint16_t wiredType, std::uint16_t configuredType,
                                bool reversed = false);

// Reading plus offset, both in tenths, held within the signed 16-bit register; an error reading stays
// the error value whatever the offset.
std::int16_t ApplyOffset(std::int16_t readingTenths, std::int16_t offsetTenths);

} // namespace mv61q::sim
