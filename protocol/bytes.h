#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mv61q {

// A frame or a run of received bytes, index 0 first on the wire.
using Bytes = std::vector<std::uint8_t>;

// A register word on the wire: high byte first.
inline std::uint16_t WordAt(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}
inline void AppendWord(Bytes& bytes, std::uint16_t word) {
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
}

} // namespace mv61q
