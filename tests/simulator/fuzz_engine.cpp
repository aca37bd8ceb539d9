// libFuzzer target for the simulator's frame parser and request handling: whatever bytes come from the
// line, cut into any pieces at any pace, the simulator keeps running, its tables stay valid and every
// answer it sends is a well-formed frame. Built by cmake/fuzz.cmake and run by scripts/fuzz.sh; its seeds
// are in tests/fuzz/corpus/simulator/.
//
// Input: one configuration byte, then pieces, each a control byte followed by its bytes.
//   configuration: bit 0 power-up at start (reset window open), bits 1-3 the module's baud code,
//                  bit 4 paced answers, bit 5 answers split into bursts, bit 6 noise at the wrong speed,
//                  bit 7 the master stays at 9600 1 stop bit (else it follows the module's line)
//   control:       bits 0-4 length 0..31, bits 5-6 silence before the piece (0, 1 ms, 10 ms, 1.5 s),
//                  bit 7 the piece gets a correct CRC appended (so that requests get past the CRC test);
//                  0xFF cycles the power.

#include "codec.h"
#include "engine.h"
#include "request_handler.h"

#include <array>
#include <cstdlib>

using namespace mv61q;
using namespace mv61q::sim;
using namespace std::chrono_literals;

namespace {

constexpr std::array<SimTime, 4> Silences{0us, 1ms, 10ms, 1500ms};

void Require(bool condition) {
    if (!condition)
        std::abort();
}

void CheckWrites(const std::vector<Chunk>& chunks, bool wholeValidAnswers) {
    for (const Chunk& chunk : chunks) {
        Require(chunk.bytes.size() <= FrameAssembler::MaxFrame);
        if (wholeValidAnswers && chunk.endsAnswer) {
            Require(chunk.bytes.size() >= 5);
            Require(CheckCRC(chunk.bytes, static_cast<int>(chunk.bytes.size())));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t config = data[0];
    ModuleSetup setup;
    setup.seed = 1;
    setup.powerUpAtStart = config & 0x01;
    setup.line.baud = static_cast<std::uint16_t>(2 + ((config >> 1 & 0x07) + 3) % 10);
    Faults faults;
    faults.pace = config & 0x10;
    faults.splitBytes = (config & 0x20) ? 3 : 0;
    faults.noiseOnMismatch = config & 0x40;
    const bool masterAtFactoryLine = config & 0x80;
    const bool wholeValidAnswers = !faults.pace && faults.splitBytes == 0 && !faults.noiseOnMismatch;

    SimTime now{1'000'000'000};
    Engine engine(setup, faults, now);
    for (std::size_t i = 1; i < size;) {
        const std::uint8_t control = data[i++];
        if (control == 0xFF) {
            engine.PowerCycle(now);
            continue;
        }
        const std::size_t length = std::min<std::size_t>(control & 0x1F, size - i);
        Bytes piece(data + i, data + i + length);
        i += length;
        if (control & 0x80)
            piece = WithCrc(std::move(piece));
        now += Silences[control >> 5 & 0x03];
        const LineCodes& line = masterAtFactoryLine ? DefaultLine : engine.module().ActiveLine();
        const ObservedLine seen{BaudRateOfCode(line.baud).value_or(0), line.stopBits == 2};
        engine.Receive(piece.data(), piece.size(), now, seen);
        engine.Advance(now);
        CheckWrites(engine.TakeDue(now), wholeValidAnswers);
        Require(engine.module().TablesValid());
    }
    now += 1h;
    engine.Advance(now);
    CheckWrites(engine.TakeDue(now), wholeValidAnswers);
    Require(engine.module().TablesValid());
    Require(!engine.NextWakeup() || *engine.NextWakeup() > now);
    return 0;
}
