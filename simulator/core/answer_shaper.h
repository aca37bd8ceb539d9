#pragma once

// Puts answers on the line: optionally paced as the wire would carry them, and with the faults a test or a
// technician asks for (dropped answers, a corrupted CRC, bursts with gaps, delays, stray bytes, a foreign
// station address).

#include "bytes.h"
#include "line_codes.h"
#include "sim_time.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace mv61q::sim {

struct Faults {
    int dropEvery = 0;                                // drop every Nth answer (0: none)
    bool badCrc = false;                              // corrupt the CRC of every answer
    std::size_t splitBytes = 0;                       // send answers in bursts of this many bytes (0: whole)
    SimTime splitGap = std::chrono::milliseconds{60}; // silence between bursts
    SimTime delay{};                                  // extra wait before every answer
    std::size_t strayBytes = 0;                       // random bytes sent right after every answer
    std::optional<std::uint8_t> answerAs{};           // station address written into answers
    std::optional<std::uint8_t> exceptionCode{};      // answer every request with this exception
    bool noiseOnMismatch = false;                     // line noise instead of silence at the wrong speed
    bool pace = false;                                // bytes leave one character time apart
    SimTime turnaround{};                             // the module's time between request and answer
    int silentAfterWrites = 0;                        // after this many answered writes, silence (0: never)
};

// One write to the line.
struct Chunk {
    SimTime at;
    Bytes bytes;
    std::string log;         // logged when written; empty for the later bytes of a paced burst
    bool endsAnswer = false; // the last write of an answer
};

struct Shaped {
    std::vector<Chunk> chunks; // empty when the answer is dropped
    std::string note;          // the faults applied, for the log
};

class AnswerShaper {
public:
    AnswerShaper(const Faults& faults, std::uint32_t seed);

    // What goes out instead of an RTU answer (a Modbus TCP frame), or nothing when it cannot go out.
    using Wrap = std::function<std::optional<Bytes>(const Bytes&)>;

    // Turns an answer that is ready at `ready` into writes, the first no earlier than `notBefore`, paced at
    // `line`. `wrap` is applied after the faults that change the answer, before those that change its
    // delivery.
    Shaped Shape(Bytes answer, SimTime ready, SimTime notBefore, const LineCodes& line, const Wrap& wrap = {});
    // Random bytes, what a receiver at the wrong speed makes of a frame.
    Bytes Noise(std::size_t size);

    const Faults& faults() const { return faults_; }

private:
    Faults faults_;
    std::mt19937 random_;
    long long answers_ = 0;
};

} // namespace mv61q::sim
