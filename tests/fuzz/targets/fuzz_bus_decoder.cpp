// libFuzzer target for the decoder of a line that is only listened to (BusDecoder), fed as a serial port
// hands it bytes: reads of any size at any time, quiet spells between them. Whatever comes, every byte read
// is told exactly once (in a frame or in noise), memory stays bounded, and every pair it reports holds: the
// request parses, an answer fits its request, a read has its registers. Seeds in tests/fuzz/corpus/bus-decoder/.
//
// Input: a byte of line settings, then reads: a head byte (its low six bits the size; 0x40 a look at the
// quiet line before it, 0x80 a second of quiet before it), a byte of tenths of milliseconds before it, the bytes.

#include "answers.h"
#include "bus_decoder.h"
#include "bus_figures.h"
#include "bus_text.h"
#include "framing.h"
#include "fuzz_input.h"
#include "rtu_capture.h"

#include <array>
#include <cstdlib>

using namespace mv61q;

namespace {

std::uint64_t told = 0;

void Check(const std::vector<BusEvent>& events, BusFigures& figures) {
    for (const BusEvent& event : events) {
        figures.Take(event);
        if (EventText(event).empty())
            std::abort();
        if (event.kind != BusEvent::Kind::Exchange) {
            told += event.length;
            if (event.kind != BusEvent::Kind::CoarseTiming && event.frame.bytes.empty())
                std::abort();
            continue;
        }
        const Exchange& exchange = *event.exchange;
        const auto parsed = ParseRequestFrame(exchange.request.frame);
        if (!parsed || *parsed != exchange.request)
            std::abort();
        told += exchange.request.frame.size();
        CaptureRecord(exchange.request.frame, exchange.requestStart.count(), CaptureDirection::ToModule, 0);
        switch (exchange.outcome) {
        case Outcome::Answered:
        case Outcome::Refused: {
            const Answer answer = CheckAnswer(exchange.request, exchange.answer->bytes);
            const auto expected = exchange.outcome == Outcome::Answered ? AnswerStatus::Fits : AnswerStatus::Exception;
            if (answer.status != expected || answer.registers != exchange.registers)
                std::abort();
            if (exchange.IsRead() && exchange.outcome == Outcome::Answered &&
                (exchange.registers.size() != exchange.request.count || exchange.values.size() > exchange.request.count))
                std::abort();
            told += exchange.answer->bytes.size();
            break;
        }
        case Outcome::Damaged:
            told += event.length;
            break;
        default:
            if (exchange.answer)
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static constexpr std::array<std::uint16_t, 7> Bauds{3, 4, 5, 6, 7, 10, 11};
    fuzz::Input input(data, size);
    const std::uint8_t settings = input.Byte();
    BusDecoderOptions options;
    options.line.baud = Bauds[settings % Bauds.size()];
    options.line.parity = static_cast<std::uint16_t>(settings >> 4 & 1);
    BusDecoder decoder(options);
    BusFigures figures;
    told = 0;
    BusTime now{1'000'000};
    while (input.size() > 0) {
        const std::uint8_t head = input.Byte();
        now += BusTime{100} * input.Byte();
        if ((head & 0x80) != 0)
            now += BusTime{1'000'000};
        if ((head & 0x40) != 0)
            Check(decoder.Idle(now), figures);
        const std::size_t length = std::min<std::size_t>(head & 0x3F, input.size());
        Check(decoder.Add(input.data(), length, now), figures);
        for (std::size_t i = 0; i < length; ++i)
            input.Byte();
        if (decoder.Pending() > MaxFrameBytes)
            std::abort(); // memory stays bounded by one frame
    }
    Check(decoder.Finish(now + BusTime{10'000}), figures);
    if (told != decoder.BytesRead())
        std::abort(); // every byte told exactly once
    for (const StationFigures& station : figures.Stations())
        if (station.answers + station.noAnswers + station.exceptions > station.requests)
            std::abort();
    return 0;
}
