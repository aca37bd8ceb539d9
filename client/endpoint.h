#pragma once

// Where the module is reached: a serial port by its number as the window numbers ports (COMn), a
// serial device by its path, a Modbus TCP gateway (tcp://HOST:PORT) or a serial device server that
// carries RTU frames over a raw TCP connection (rtu+tcp://HOST:PORT). Parsing is pure, so that it can
// be tested and fuzzed on its own.

#include "serial_library.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mv61q::client {

struct Endpoint {
    enum class Kind { Serial, ModbusTcp, RtuOverTcp };
    Kind kind = Kind::Serial;
    int portNumber = 0;     // Serial: COMn's n; 0 for a device path
    std::string devicePath; // Serial: the path given (COMn is resolved when the port is opened)
    std::string host;       // TCP: a host name or address (IPv6 without its brackets)
    std::uint16_t tcpPort = 0;

    bool IsSerial() const { return kind == Kind::Serial; }
    // As the user writes it: "COM3", "/dev/ttyUSB0", "tcp://10.0.0.5:502", "rtu+tcp://[::1]:4001".
    std::string Text() const;
    bool operator==(const Endpoint&) const = default;
};

inline constexpr int MaxPortNumber = LastPortNumber; // the numbers the window lists

struct ParsedEndpoint {
    std::optional<Endpoint> endpoint;
    std::string error; // what is wrong, when nothing was parsed
};

ParsedEndpoint ParseEndpoint(std::string_view text);

} // namespace mv61q::client
