#pragma once

// The module's holding registers and the two confirmation values it requires.
// Shared by the tool and the simulated module, so both always agree.

#include <cstdint>

namespace mv61q {

namespace reg {
inline constexpr std::uint16_t FirstRegisters = 0x0000; // 0x0000..0x0004, read by the port scanner's probe
inline constexpr std::uint16_t StationAddress = 0x001E;
inline constexpr std::uint16_t BaudCode = 0x001F;
inline constexpr std::uint16_t ModuleTemperature = 0x0020;
inline constexpr std::uint16_t ModuleId = 0x0021;
inline constexpr std::uint16_t StopBitsCode = 0x0022;
inline constexpr std::uint16_t ParityCode = 0x0023;
inline constexpr std::uint16_t Restart = 0x0025;
inline constexpr std::uint16_t Temperature1 = 0x0028; // channels 1..8: 0x0028..0x002F
inline constexpr std::uint16_t CommReset = 0x0109;
inline constexpr std::uint16_t Offset1 = 0x01F4; // channels 1..8: 0x01F4..0x01FB
inline constexpr std::uint16_t Type1 = 0x0258;   // channels 1..8: 0x0258..0x025F
inline constexpr int Channels = 8;
} // namespace reg

// Written to the restart register, the module restarts; any other value is refused.
inline constexpr std::uint16_t RestartCode = 0x55AA;
// Written to the communication-reset register within 2 s of power-up, the module returns to
// station 1, 9600 baud, 8 N 1 and echoes the request.
inline constexpr std::uint16_t CommResetCode = 0xA55A;

// A temperature register holding this value means the sensor reading failed (open thermocouple).
inline constexpr std::int16_t TemperatureError = -2048;

// Function codes the module answers.
namespace fn {
inline constexpr std::uint8_t ReadHoldingRegisters = 0x03;
inline constexpr std::uint8_t WriteSingleRegister = 0x06;
inline constexpr std::uint8_t WriteMultipleRegisters = 0x10;
} // namespace fn

} // namespace mv61q
