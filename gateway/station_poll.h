#pragma once

// One poll of one station as the gateway publishes it: the module's identity and readings, or why the
// poll missed.

#include "module_data.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

namespace mv61q::gateway {

enum class FailureReason { NoAnswer, BadAnswer, Exception, PortLost };
// "no answer", "bad answer", "exception", "port lost": the label values of the failure counter.
const char* ReasonName(FailureReason reason);

// What a station is: read at its first poll, when it comes back, and every `refresh`.
struct Identity {
    std::uint16_t id = 0;
    client::Channels16 types{};
    std::array<std::int16_t, 8> offsets{}; // tenths of a degree
    bool operator==(const Identity&) const = default;
};

struct StationPoll {
    std::string line;
    std::uint8_t station = 0;
    QDateTime time; // when the answer came, or when the poll was given up
    std::chrono::microseconds duration{0};
    bool ok = false;
    // When ok: the module's identity and readings.
    Identity identity;
    std::array<Temperature, 8> temperatures{};
    Temperature moduleTemperature{};
    // When not ok:
    FailureReason reason = FailureReason::NoAnswer;
    QString message;
};

} // namespace mv61q::gateway
