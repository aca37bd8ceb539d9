#pragma once

// The line-setting code tables: what a person writes for a baud rate, parity, data bits and stop
// bits, and at the same index the code the serial library expects. Filled once per run by
// InitCodeTables (the port object calls it when it is constructed), read-only afterwards.
// Data-bit codes use bits 0-1, the stop-bit code bit 2, parity codes bits 3-5 of the line-mode word.

#include <array>
#include <cstdint>
#include <string>

namespace mv61q::Global {

inline constexpr int BaudCount = 20;
inline constexpr int ParityCount = 5;
inline constexpr int DataBitCount = 4;
inline constexpr int StopBitCount = 2;

extern std::array<std::string, BaudCount> BaudText;
extern std::array<std::int16_t, BaudCount> BaudCode;
extern std::array<std::string, ParityCount> ParityText;
extern std::array<std::int16_t, ParityCount> ParityCode;
extern std::array<std::string, DataBitCount> DataBitText;
extern std::array<std::int16_t, DataBitCount> DataBitCode;
extern std::array<std::string, StopBitCount> StopBitText;
extern std::array<std::int16_t, StopBitCount> StopBitCode;
extern bool TablesReady;

// Fills all eight tables; a call after the first does nothing.
void InitCodeTables();

// The baud code for a rate in bits per second, or -1 when the table has no such rate.
std::int32_t BaudToCode(std::int32_t rate);

// The rate in bits per second behind a baud code, or -1 for a code outside the table.
std::int32_t CodeToBaud(std::int32_t code);

} // namespace mv61q::Global
