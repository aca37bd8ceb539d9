// libFuzzer target for the module client's RTU framer (AnswerFramer), as the serial line and a TCP
// connection to a serial device server hand it bytes: a request, then any bytes cut into pieces of any
// size (a serial port reads a few bytes at a time, TCP delivers segments of any length). The answer it
// takes must be one that CheckAnswer accepts for the request, the same however the bytes were cut, and
// nothing after it changes it. Seeds in tests/fuzz/corpus/rtu-framer/.

#include "answers.h"
#include "framing.h"
#include "fuzz_input.h"

#include <cstdlib>
#include <optional>

using namespace mv61q;

namespace {

// Feeds `bytes` in pieces whose sizes come from `cuts` (a piece of 0 stands for 1).
std::optional<Answer> Frame(const Request& request, const Bytes& bytes, const Bytes& cuts, std::size_t& fedBefore) {
    AnswerFramer framer(request);
    std::optional<Answer> found;
    std::size_t at = 0;
    for (std::size_t piece = 0; at < bytes.size(); ++piece) {
        const std::size_t size =
            std::min<std::size_t>(bytes.size() - at, cuts.empty() ? bytes.size() : std::max(1, cuts[piece % cuts.size()] % 32));
        auto answer = framer.Add(bytes.data() + at, size);
        if (answer && found)
            std::abort(); // one answer per exchange
        if (answer) {
            found = std::move(answer);
            fedBefore = at + size;
        }
        at += size;
    }
    return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t choice = input.Byte();
    const std::uint8_t station = static_cast<std::uint8_t>(input.Byte() % 4); // stations 0..3: the answer's often fits
    const std::uint16_t first = static_cast<std::uint16_t>(input.Byte() + 0x20);
    Request request;
    switch (choice % 3) {
    case 0:
        request = ReadRegisters(station, first, static_cast<std::uint16_t>(input.Byte() % 10 + 1));
        break;
    case 1:
        request = WriteRegister(station, first, input.Word());
        break;
    default:
        request = WriteRegisters(station, first, std::vector<std::uint16_t>(input.Byte() % 8 + 1, input.Word()));
    }
    Bytes cuts(static_cast<std::size_t>(input.Byte() % 8));
    for (auto& cut : cuts)
        cut = input.Byte();
    const Bytes bytes(input.data(), input.data() + input.size());

    std::size_t fedSerial = 0, fedWhole = 0;
    const auto serial = Frame(request, bytes, cuts, fedSerial);
    const auto whole = Frame(request, bytes, {}, fedWhole);
    if (serial.has_value() != whole.has_value())
        std::abort(); // how the bytes were cut must not matter
    if (!serial)
        return 0;
    if (serial->status != whole->status || serial->registers != whole->registers)
        std::abort();
    if (!serial->Fits() && serial->status != AnswerStatus::Exception)
        std::abort(); // only an answer or a refusal ends the exchange
    if (serial->Fits() && request.IsRead() && serial->registers.size() != request.count)
        std::abort();
    if (request.station != 0 && serial->station != request.station)
        std::abort();
    return 0;
}
