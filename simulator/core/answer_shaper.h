#pragma once

// Puts answers on the line: optionally paced as the wire would carry them, and with the faults a test or a
// technician asks for (dropped answers, a corrupted CRC, bursts with gaps, delays, stray bytes, a foreign
// station address).

#include "bytes.h"
#include "line_codes.h"
#include "sim_time.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace mv61q::sim {

// The faults drawn at random for a soak: each answer gets at most one.
enum class FaultKind { Drop, Split, Late, BadCrc, Garbage, OtherStation, Exception };
inline constexpr std::size_t FaultKinds = 7;
// Their names on the command line and in the counts, in the order of FaultKind.
inline constexpr std::array<const char*, FaultKinds> FaultKindNames{"drop",    "split",   "late",     "crc",
                                                                     "garbage", "station", "exception"};
// The exception a module answers with when the fault drawn is Exception: "busy", a refusal a master may
// see from any module; the request is not carried out.
inline constexpr std::uint8_t RandomExceptionCode = 0x06;

struct RandomFaults {
    double percent = 0.0;                              // chance of a fault per answer
    std::uint32_t kinds = 0;                           // bit n: FaultKind n may be drawn
    SimTime lateDelay = std::chrono::milliseconds{1500}; // how late a Late answer comes
    bool Enabled() const { return percent > 0.0 && kinds != 0; }
};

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
    RandomFaults random{};                            // faults drawn at random (--faults, --fault-rate)
    std::optional<long long> silentAfterWrites{};     // after this many writes answered, silent until a power cycle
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
    // `fault` is one drawn at random by DrawFault for this answer, applied beside the fixed faults.
    Shaped Shape(Bytes answer, SimTime ready, SimTime notBefore, const LineCodes& line, const Wrap& wrap = {},
                 std::optional<FaultKind> fault = std::nullopt);
    // Random bytes, what a receiver at the wrong speed makes of a frame.
    Bytes Noise(std::size_t size);

    const Faults& faults() const { return faults_; }

    // A fault for the next answer, or none, as the random faults' rate and kinds say.
    std::optional<FaultKind> DrawFault();
    // Counts a fault applied outside Shape (an exception answer).
    void Count(FaultKind kind) { ++injected_[static_cast<std::size_t>(kind)]; }
    // How many faults of each kind were applied, in the order of FaultKind.
    const std::array<long long, FaultKinds>& injected() const { return injected_; }
    // "faults injected: drop 3, split 1, ..., total 12".
    std::string InjectedSummary() const;

private:
    Faults faults_;
    std::mt19937 random_;
    std::mt19937 faultRandom_; // its own source, so that the faults drawn follow from the seed alone
    std::array<long long, FaultKinds> injected_{};
    long long answers_ = 0;
};

} // namespace mv61q::sim
