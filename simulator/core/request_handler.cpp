/*
 * Turns one received frame into at most one answer and writes registers only when the whole
 * request has passed its checks. HandleRequest first sorts out frames that get no answer, using
 * Classify for length, CRC and station, then dispatches on the function byte. Both write functions
 * decode their own frame layout and meet in WriteRegisters, which forms the answer around the
 * actual writes. Classify has to come before the dispatch: it establishes that the address and
 * function bytes exist, and the handlers check only the length their function needs.
 */
#include "request_handler.h"

#include "answers.h"
#include "codec.h"
#include "registers.h"
#include "requests.h"

#include <vector>

namespace mv61q::sim {

namespace {

constexpr std::size_t MinimumFrame = 4; // address, function, CRC

// Refuses under the module's active address rather than the one in the request, so a request to
// address 0 is also refused under the real station number.
Handling Exception(const Module& module, std::uint8_t function, std::uint8_t code) {
    return {ExceptionAnswer(static_cast<std::uint8_t>(module.ActiveAddress()), function, code),
            "exception " + GetHEXString({code})};
}

Handling ReadRegisters(Module& module, const Bytes& frame, SimTime now) {
    const std::uint8_t function = frame[1];
    // Address, function, start, quantity and CRC make 1 + 1 + 2 + 2 + 2 = 8 bytes. Another length
    // with a correct CRC is answered with an exception, not with silence.
    if (frame.size() != 8)
        return Exception(module, function, exception::IllegalDataValue);
    const std::uint16_t start = WordAt(frame, 2);
    const std::uint16_t quantity = WordAt(frame, 4);
    // The answer carries 2 × quantity in a single byte, so the cast below relies on MaxReadCount
    // being at most 127.
    if (quantity == 0 || quantity > MaxReadCount)
        return Exception(module, function, exception::IllegalDataValue);
    // The sum is wider than 16 bits and cannot wrap: start 0xFFFF with quantity 1 gives 0x10000
    // and passes, with quantity 2 it is refused.
    if (start + quantity > 0x10000)
        return Exception(module, function, exception::IllegalDataAddress);
    std::vector<std::uint16_t> values;
    values.reserve(quantity);
    for (int i = 0; i < quantity; ++i) {
        const auto value = module.Read(static_cast<std::uint16_t>(start + i), now);
        // One unreadable register refuses the whole read; the values collected so far are dropped.
        if (!value)
            return Exception(module, function, exception::IllegalDataAddress);
        values.push_back(*value);
    }
    Bytes answer{static_cast<std::uint8_t>(module.ActiveAddress()), function,
                 static_cast<std::uint8_t>(2 * quantity)};
    for (std::uint16_t value : values)
        AppendWord(answer, value);
    return {WithCrc(std::move(answer)), {}};
}

// Checks every register before it writes any, so that a refused request changes nothing.
std::optional<std::uint8_t> CheckWrites(const Module& module, std::uint16_t start,
                                        const std::vector<std::uint16_t>& values, SimTime now) {
    if (start + values.size() > 0x10000)
        return exception::IllegalDataAddress;
    // Remembered instead of returned, so that the loop still reaches the later registers: a bad
    // value in the first and a missing second register give IllegalDataAddress.
    std::optional<std::uint8_t> valueFault;
    for (std::size_t i = 0; i < values.size(); ++i) {
        switch (module.CheckWrite(static_cast<std::uint16_t>(start + i), values[i], now)) {
        case WriteCheck::IllegalAddress:
            return exception::IllegalDataAddress; // a missing register outranks a bad value
        case WriteCheck::IllegalValue:
            valueFault = exception::IllegalDataValue;
            break;
        case WriteCheck::Accepted:
            break;
        }
    }
    return valueFault;
}

// Goes by the address range alone, so it is meant for writes that CheckWrites has accepted. A
// write covering both registers is noted as a restart.
std::string WriteNote(std::uint16_t start, std::size_t count) {
    const auto covers = [start, count](std::uint16_t reg) {
        return start <= reg && static_cast<std::size_t>(reg - start) < count;
    };
    const bool restart = covers(reg::Restart);
    const bool commReset = covers(reg::CommReset);
    if (restart)
        return "restart";
    if (commReset)
        return "communication reset to station 1, 9600 8N1";
    return {};
}

// `answer` comes in as the leading bytes of the request without CRC and must hold at least address
// and function.
Handling WriteRegisters(Module& module, std::uint16_t start, const std::vector<std::uint16_t>& values,
                        Bytes answer, SimTime now) {
    const std::uint8_t function = answer[1];
    if (const auto fault = CheckWrites(module, start, values, now))
        return Exception(module, function, *fault);
    // Replaces a broadcast address 0. Taken before the writes, so that a write changing the
    // station address cannot change the sender of this answer.
    answer[0] = static_cast<std::uint8_t>(module.ActiveAddress());
    // The restart or reset happens after the answer is formed: the master sees the echo.
    for (std::size_t i = 0; i < values.size(); ++i)
        module.Write(static_cast<std::uint16_t>(start + i), values[i], now);
    return {WithCrc(std::move(answer)), WriteNote(start, values.size())};
}

Handling WriteSingle(Module& module, const Bytes& frame, SimTime now) {
    if (frame.size() != 8)
        return Exception(module, frame[1], exception::IllegalDataValue);
    // The CRC is left off because WriteRegisters may change the address byte and appends a new
    // one.
    const Bytes echo(frame.begin(), frame.end() - 2);
    return WriteRegisters(module, WordAt(frame, 2), {WordAt(frame, 4)}, echo, now);
}

Handling WriteMultiple(Module& module, const Bytes& frame, SimTime now) {
    const std::uint8_t function = frame[1];
    // Seven bytes before the data and two of CRC: this makes frame[6] readable before the byte
    // count is checked.
    if (frame.size() < 9)
        return Exception(module, function, exception::IllegalDataValue);
    const std::uint16_t start = WordAt(frame, 2);
    const std::uint16_t quantity = WordAt(frame, 4);
    const std::size_t byteCount = frame[6];
    // Quantity, byte count and frame length must agree, which keeps the loop below inside the
    // data: quantity 2 needs byte count 4 and a frame of 13 bytes.
    if (quantity == 0 || quantity > MaxWriteCount || byteCount != 2u * quantity ||
        frame.size() != 9 + byteCount)
        return Exception(module, function, exception::IllegalDataValue);
    std::vector<std::uint16_t> values;
    values.reserve(quantity);
    for (std::size_t i = 0; i < quantity; ++i)
        values.push_back(WordAt(frame, 7 + 2 * i));
    // Address, function, start and quantity; the written values are not sent back.
    const Bytes answer(frame.begin(), frame.begin() + 6);
    return WriteRegisters(module, start, values, answer, now);
}

// Only the single-register function counts here, so the same write sent with
// WriteMultipleRegisters does not get through at the factory settings. The length test comes first
// to keep the word reads in bounds.
bool IsCommResetRequest(const Bytes& frame) {
    return frame.size() == 8 && frame[1] == fn::WriteSingleRegister && WordAt(frame, 2) == reg::CommReset &&
           WordAt(frame, 4) == CommResetCode;
}

} // namespace

Addressing Classify(const Bytes& frame, std::uint16_t stationAddress) {
    if (frame.size() < MinimumFrame)
        return Addressing::TooShort;
    // Checked before the address, since a damaged frame's address byte says nothing about whom it
    // was for.
    if (!CheckCRC(frame, static_cast<int>(frame.size())))
        return Addressing::BadCrc;
    if (frame[0] != 0 && frame[0] != stationAddress)
        return Addressing::OtherStation;
    return Addressing::ForThisModule;
}

Handling HandleRequest(Module& module, const Bytes& frame, LineFit fit, SimTime now) {
    // Comes before any look at the frame, so a restarting module leaves even a damaged or foreign
    // frame logged as a restart.
    if (module.IsSilent(now))
        return {std::nullopt, "ignored: restarting"};
    if (fit == LineFit::Mismatch)
        return {std::nullopt, "ignored: the master's line settings differ from the module's"};
    switch (Classify(frame, module.ActiveAddress())) {
    case Addressing::TooShort:
        return {std::nullopt, "ignored: too short"};
    case Addressing::BadCrc:
        return {std::nullopt, "ignored: CRC error"};
    case Addressing::OtherStation:
        return {std::nullopt, "ignored: for station " + std::to_string(frame[0])};
    case Addressing::ForThisModule:
        break;
    }
    // The master is at the factory settings, not at the module's: only the reset inside the window gets
    // through.
    if (fit == LineFit::DefaultsOnly && !(IsCommResetRequest(frame) && module.InResetWindow(now)))
        return {std::nullopt, "ignored: the master's line settings differ from the module's"};
    // Reached only with a correct CRC and an accepted address, so an unknown function is answered
    // with an exception.
    switch (frame[1]) {
    case fn::ReadHoldingRegisters:
        return ReadRegisters(module, frame, now);
    case fn::WriteSingleRegister:
        return WriteSingle(module, frame, now);
    case fn::WriteMultipleRegisters:
        return WriteMultiple(module, frame, now);
    default:
        return Exception(module, frame[1], exception::IllegalFunction);
    }
}

} // namespace mv61q::sim
