/*
 * Checks an answer frame against its request and turns the registers read into quantities.
 * CheckAnswer goes from checks on the whole frame to those of one function, and the first that
 * fails sets the status. ValuesOf needs the same request again, because a read answer carries no
 * register addresses.
 */
#include "answers.h"

#include "codec.h"
#include "framing.h"

#include <array>

namespace mv61q {

namespace {

Answer Status(AnswerStatus status, std::uint8_t station = 0) {
    Answer answer;
    answer.status = status;
    answer.station = station;
    return answer;
}

} // namespace

Answer CheckAnswer(const Request& request, const Bytes& frame) {
    // The length comes first because the code below indexes the frame directly.
    if (frame.size() < MinimumAnswerBytes)
        return Status(AnswerStatus::TooShort);
    if (!CheckCRC(frame, static_cast<int>(frame.size())))
        return Status(AnswerStatus::BadCrc);
    const std::uint8_t station = frame[0];
    // A request to station 0 accepts an answer from any station; the result carries the number
    // that answered.
    if (request.station != 0 && station != request.station)
        return Status(AnswerStatus::OtherStation, station);
    const std::uint8_t function = frame[1];
    // Bit 7 marks an exception and is masked out here: 0x83 still matches a request with function
    // 0x03.
    if ((function & 0x7F) != request.function)
        return Status(AnswerStatus::OtherFunction, station);
    // Exceptions have a length of their own, so they are handled before the length expected for
    // the request is tested.
    if ((function & 0x80) != 0) {
        if (frame.size() != ExceptionAnswerBytes)
            return Status(AnswerStatus::BadLength, station);
        Answer answer = Status(AnswerStatus::Exception, station);
        answer.exceptionCode = frame[2];
        return answer;
    }
    if (frame.size() != ExpectedAnswerBytes(request))
        return Status(AnswerStatus::BadLength, station);

    Answer answer = Status(AnswerStatus::Fits, station);
    switch (request.function) {
    case fn::ReadHoldingRegisters:
        if (frame[2] != 2 * request.count)
            return Status(AnswerStatus::BadLength, station);
        // Values start at byte 3, after station, function and byte count, so the third register is
        // read at byte 7.
        for (std::size_t i = 0; i < request.count; ++i)
            answer.registers.push_back(WordAt(frame, 3 + 2 * i));
        break;
    case fn::WriteSingleRegister:
        // The answer repeats address and value. The empty test must stand before values[0].
        if (WordAt(frame, 2) != request.first || request.values.empty() || WordAt(frame, 4) != request.values[0])
            return Status(AnswerStatus::EchoMismatch, station);
        break;
    case fn::WriteMultipleRegisters:
        // This answer confirms only the first address and the count, not the values written.
        if (WordAt(frame, 2) != request.first || WordAt(frame, 4) != request.count)
            return Status(AnswerStatus::EchoMismatch, station);
        break;
    default:
        return Status(AnswerStatus::OtherFunction, station);
    }
    return answer;
}

std::vector<RegisterValue> ValuesOf(const Request& request, const Answer& answer) {
    std::vector<RegisterValue> values;
    if (!answer.Fits() || !request.IsRead())
        return values;
    for (std::size_t i = 0; i < answer.registers.size(); ++i) {
        // Registers without a known place are skipped, so the result can be shorter than the
        // answer.
        const auto place = PlaceOf(static_cast<std::uint16_t>(request.first + i));
        if (!place)
            continue;
        // Channels count from 1; 0 marks a quantity that is not per channel.
        const int channel = IsPerChannel(place->block->quantity) ? place->index + 1 : 0;
        values.push_back({place->block->quantity, channel, answer.registers[i]});
    }
    return values;
}

std::string_view ExceptionName(std::uint8_t code) {
    static constexpr std::array<std::string_view, 12> Names{
        "",
        "illegal function",
        "illegal data address",
        "illegal data value",
        "server device failure",
        "acknowledge",
        "server device busy",
        "negative acknowledge",
        "memory parity error",
        "",
        "gateway path unavailable",
        "gateway target device failed to respond",
    };
    // Codes 0 and 9 give an empty name, as do those from 12 up.
    return code < Names.size() ? Names[code] : std::string_view{};
}

Bytes ExceptionAnswer(std::uint8_t station, std::uint8_t function, std::uint8_t code) {
    return WithCrc({station, static_cast<std::uint8_t>(function | 0x80), code});
}

} // namespace mv61q
