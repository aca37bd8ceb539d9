#include "tick_clock.h"

#include <chrono>

namespace mv61q {

std::int32_t SteadyTickClock::GetTickCount() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // Keep the low 32 bits, as a 32-bit tick counter would; callers subtract with wrap-around.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(ms.count()));
}

} // namespace mv61q
