#pragma once

// The millisecond tick the port object reads; monotonic, and replaceable in tests.

#include <cstdint>

namespace mv61q {

class TickClock {
public:
    virtual ~TickClock() = default;
    // Milliseconds since an arbitrary start; wraps around like a 32-bit counter.
    virtual std::int32_t GetTickCount() = 0;
};

// The system's monotonic clock.
class SteadyTickClock final : public TickClock {
public:
    std::int32_t GetTickCount() override;
};

} // namespace mv61q
