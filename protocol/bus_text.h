#pragma once

// Words for what the line decoder finds, with the register map: "station 5 read temperatures CH1–CH8:
// 25.3 60.1 … open (answer in 4.2 ms)", "station 3 wrote offset CH2: -1.5 (acknowledged in 3.1 ms)",
// exceptions by name. Standard C++, so that the command line and a window say the same.

#include "bus_decoder.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mv61q {

// A register's value as a person reads it: a temperature or offset in °C ("25.3", "-1.5", "open"), a
// thermocouple type ("K"), a baud rate, a parity or stop-bits name, a number, a command code in hex.
std::string RegisterValueText(Quantity quantity, std::uint16_t raw);

// What consecutive registers from `first` are, in groups: "temperatures CH1–CH8", "module temperature",
// "register 0x0024"; with `raw` (one per register) their values after each group.
std::string RegistersText(std::uint16_t first, std::uint16_t count, const std::vector<std::uint16_t>& raw = {});

// Values of registers (in register order, not necessarily consecutive) in the same groups:
// "temperatures CH1–CH8: 25.0 …; module temperature 25.0".
std::string ValuesText(const std::vector<RegisterValue>& values);

// "answered", "refused", "no answer", "damaged", "broadcast", "capture ended".
std::string_view OutcomeName(Outcome outcome);

// What a request asks: "read temperatures CH1–CH8", "wrote offset CH2: -1.5".
std::string RequestText(const Request& request);

// One line for an event, without its time.
std::string EventText(const BusEvent& event);

// Milliseconds with one decimal.
std::string MillisecondsText(BusTime time);

} // namespace mv61q
