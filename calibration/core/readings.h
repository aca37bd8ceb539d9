#pragma once

// One poll of a module's eight channels as calibration and health checks take it: degrees Celsius,
// or nothing for an open channel.

#include <array>
#include <optional>

namespace mv61q::calibration {

inline constexpr int Channels = 8;
using Readings = std::array<std::optional<double>, Channels>;

} // namespace mv61q::calibration
