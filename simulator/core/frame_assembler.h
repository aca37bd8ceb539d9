#pragma once

// Cuts the byte stream from the line into frames: a request of a known function ends at its own length,
// anything else when the line has been silent for 3.5 character times, the Modbus RTU way. Length counts
// first because the time a byte is read is not the time it was written: a reader that comes late finds
// two requests together, or the second right after the first. A frame is handed on once the silence
// after its last byte has passed, as a module that listens for it would (over TCP, where there is no
// line to listen to, at once). Works on timestamps given by the caller, so it is pure logic.

#include "bytes.h"
#include "framing.h"
#include "observed_line.h"
#include "sim_time.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace mv61q::sim {

struct ReceivedFrame {
    Bytes bytes;               // at most MaxFrame bytes
    Seen seen;                 // the master's settings when its first byte came
    bool overflow = false;     // more than MaxFrame bytes came without a gap: not a valid RTU frame
    bool beforeChange = false; // written before the master changed its line settings
    SimTime endsAt{};          // when it is handed on
};

// Bytes of one read that came before a change of the master's line settings: the complete requests among
// them that other bytes follow were written at the earlier settings `seen`. With `everyFrame` the master
// had closed the line when they were counted: all of them, the last too, are from before.
struct EarlierBytes {
    std::size_t count = 0;
    Seen seen;
    bool everyFrame = false;
};

class FrameAssembler {
public:
    static constexpr std::size_t MaxFrame = MaxFrameBytes;

    // `atLength`: a request complete by its length is handed on at once, not after the silence.
    explicit FrameAssembler(bool atLength = false) : atLength_(atLength) {}

    // Bytes read at `now` under `seen`; `silence` is the gap that ends a frame at the module's speed.
    void Add(const std::uint8_t* data, std::size_t size, SimTime now, const Seen& seen, SimTime silence,
             const EarlierBytes& earlier = {});
    // Ends the frame in progress now (the line settings changed under it).
    void EndFrame();
    // The frame in progress ends at this time unless more bytes come first.
    std::optional<SimTime> Deadline() const;
    // The oldest frame that has ended by `now`, if any.
    std::optional<ReceivedFrame> Take(SimTime now);
    // Forgets everything received so far.
    void Discard();

private:
    // How many of the `size` bytes at `data` belong to the frame in progress, and whether they complete
    // it by its request's length; all of them, not complete, when that length is not known (yet).
    std::pair<std::size_t, bool> Piece(const std::uint8_t* data, std::size_t size) const;
    void Append(const std::uint8_t* data, std::size_t size, const Seen& seen);
    void Close(SimTime endsAt);

    bool atLength_;
    ReceivedFrame current_;
    SimTime lastByte_{};
    SimTime silence_{};
    std::deque<ReceivedFrame> ended_;
};

} // namespace mv61q::sim
