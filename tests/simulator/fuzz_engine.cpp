// libFuzzer target for the simulator's frame parser and request handling: whatever bytes come from the
// line, cut into any pieces at any pace, the simulator keeps running, its tables stay valid and every
// answer it sends is a well-formed frame. Built by cmake/fuzz.cmake and run by scripts/fuzz.sh; its seeds
// are in tests/fuzz/corpus/simulator/.
//
// Input: two configuration bytes, then pieces, each a control byte followed by its bytes.
//   configuration 1: bit 0 power-up at start (reset window open), bits 1-3 the module's baud code,
//                    bit 4 paced answers, bit 5 answers split into bursts, bit 6 noise at the wrong speed,
//                    bit 7 the master stays at 9600 1 stop bit (else it follows the module's line)
//   configuration 2: bits 0-1 how requests come (serial line, RTU over TCP, Modbus TCP, serial line with
//                    the master's settings reported as a pseudo-terminal does), bit 2 three stations
//                    (1, 2, 247) instead of one, bit 3 every answer an exception, bit 4 a foreign station in
//                    the answers
//   control:         bits 0-4 length 0..31, bits 5-6 silence before the piece (0, 1 ms, 10 ms, 1.5 s),
//                    bit 7 the piece gets a correct CRC appended (so that requests get past the CRC test);
//                    0xFF cycles the power, 0xFE reports a change of the master's settings with the next
//                    piece waiting behind it, 0xFD the same for a master that closed the line, 0xFC a
//                    master that went away.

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
    if (size < 2)
        return 0;
    const std::uint8_t config = data[0];
    const std::uint8_t more = data[1];
    ModuleSetup setup;
    setup.seed = 1;
    setup.powerUpAtStart = config & 0x01;
    setup.line.baud = static_cast<std::uint16_t>(2 + ((config >> 1 & 0x07) + 3) % 10);
    std::vector<ModuleSetup> setups{setup};
    if (more & 0x04) {
        for (std::uint16_t station : {2, 247}) {
            setups.push_back(setup);
            setups.back().address = station;
        }
    }
    Faults faults;
    faults.pace = config & 0x10;
    faults.splitBytes = (config & 0x20) ? 3 : 0;
    faults.noiseOnMismatch = config & 0x40;
    if (more & 0x08)
        faults.exceptionCode = 0x04;
    if (more & 0x10)
        faults.answerAs = 9;
    const bool masterAtFactoryLine = config & 0x80;
    const Transport transport = (more & 0x03) == 1   ? Transport::RtuOverTcp
                                : (more & 0x03) == 2 ? Transport::ModbusTcp
                                                     : Transport::SerialLine;
    const bool reported = (more & 0x03) == 3;
    // Two modules may answer one broadcast at once: what the line then carries is no valid frame.
    const bool wholeValidAnswers = !faults.pace && faults.splitBytes == 0 && !faults.noiseOnMismatch &&
                                   setups.size() == 1 && transport != Transport::ModbusTcp;

    SimTime now{1'000'000'000};
    Engine engine(setups, faults, now, {}, transport);
    const auto masterLine = [&] {
        const LineCodes& line = masterAtFactoryLine ? DefaultLine : engine.module().ActiveLine();
        return Seen{ObservedLineOf(line)};
    };
    enum class Report { None, Changed, Closed } report = Report::None;
    for (std::size_t i = 2; i < size;) {
        const std::uint8_t control = data[i++];
        if (control == 0xFF) {
            engine.PowerCycle(now);
            continue;
        }
        if (control == 0xFE || control == 0xFD) {
            report = control == 0xFE ? Report::Changed : Report::Closed;
            continue;
        }
        if (control == 0xFC) {
            engine.Disconnected(now);
            continue;
        }
        const std::size_t length = std::min<std::size_t>(control & 0x1F, size - i);
        Bytes piece(data + i, data + i + length);
        i += length;
        if (control & 0x80)
            piece = WithCrc(std::move(piece));
        now += Silences[control >> 5 & 0x03];
        if (report == Report::Changed)
            engine.LineChanged(masterLine(), piece.size(), now);
        else if (report == Report::Closed)
            engine.MasterClosed(piece.size(), now);
        report = Report::None;
        if (transport != Transport::SerialLine || reported)
            engine.Receive(piece.data(), piece.size(), now);
        else
            engine.Receive(piece.data(), piece.size(), now, masterLine());
        engine.Advance(now);
        CheckWrites(engine.TakeDue(now), wholeValidAnswers);
        for (const Module& module : engine.modules())
            Require(module.TablesValid());
    }
    now += 1h;
    engine.Advance(now);
    CheckWrites(engine.TakeDue(now), wholeValidAnswers);
    for (const Module& module : engine.modules())
        Require(module.TablesValid());
    Require(!engine.NextWakeup() || *engine.NextWakeup() > now);
    return 0;
}
