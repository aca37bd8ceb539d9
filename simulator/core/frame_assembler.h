#pragma once

// Cuts the byte stream from the line into frames the Modbus RTU way: a frame ends when the line has been
// silent for 3.5 character times. Works on timestamps given by the caller, so it is pure logic.

#include "bytes.h"
#include "request_handler.h"
#include "sim_time.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace mv61q::sim {

struct ReceivedFrame {
    Bytes bytes;   // at most MaxFrame bytes
    LineFit fit;   // the worst fit of any byte in it
    bool overflow; // more than MaxFrame bytes came without a gap: not a valid RTU frame
};

class FrameAssembler {
public:
    static constexpr std::size_t MaxFrame = 256; // the longest RTU frame

    // Bytes read at `now` under `fit`; `silence` is the gap that ends a frame at the module's speed.
    void Add(const std::uint8_t* data, std::size_t size, SimTime now, LineFit fit, SimTime silence);
    // The frame in progress ends at this time unless more bytes come first.
    std::optional<SimTime> Deadline() const;
    // The oldest frame that has ended by `now`, if any.
    std::optional<ReceivedFrame> Take(SimTime now);
    // Forgets everything received so far.
    void Discard();

private:
    void Close();

    ReceivedFrame current_{{}, LineFit::Match, false};
    SimTime lastByte_{};
    SimTime silence_{};
    std::deque<ReceivedFrame> ended_;
};

} // namespace mv61q::sim
