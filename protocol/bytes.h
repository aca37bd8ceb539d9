#pragma once

#include <cstdint>
#include <vector>

namespace mv61q {

// A frame or a run of received bytes, index 0 first on the wire.
using Bytes = std::vector<std::uint8_t>;

} // namespace mv61q
