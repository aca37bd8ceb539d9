/*
 * Builds Modbus RTU frames by writing station, function and big-endian words into a body, then
 * handing it to Make, which adds the CRC and stores the same fields beside the bytes. The quantity
 * builders look addresses up in the register map and end in the function-code builders, so a frame
 * and its description come from one set of arguments.
 */
#include "requests.h"

#include "codec.h"

namespace mv61q {

namespace {

Request Make(std::uint8_t station, std::uint8_t function, std::uint16_t first, std::uint16_t count,
             std::vector<std::uint16_t> values, Bytes body) {
    // The initialisers follow the member order of Request, and the CRC goes on last because it
    // covers the bytes before it.
    Request request{std::move(body), station, function, first, count, std::move(values)};
    AppendCrc(request.frame);
    return request;
}

} // namespace

bool Request::IsRead() const {
    return function == fn::ReadHoldingRegisters;
}

Request ReadRegisters(std::uint8_t station, std::uint16_t first, std::uint16_t count) {
    Bytes body{station, fn::ReadHoldingRegisters};
    AppendWord(body, first);
    AppendWord(body, count);
    return Make(station, fn::ReadHoldingRegisters, first, count, {}, std::move(body));
}

Request WriteRegister(std::uint8_t station, std::uint16_t reg, std::uint16_t value) {
    Bytes body{station, fn::WriteSingleRegister};
    AppendWord(body, reg);
    AppendWord(body, value);
    return Make(station, fn::WriteSingleRegister, reg, 1, {value}, std::move(body));
}

Request WriteRegisters(std::uint8_t station, std::uint16_t first, const std::vector<std::uint16_t>& values) {
    const auto count = static_cast<std::uint16_t>(values.size());
    Bytes body{station, fn::WriteMultipleRegisters};
    AppendWord(body, first);
    AppendWord(body, count);
    // The byte count is one byte wide: 123 values give 246, while 128 would wrap to 0, so callers
    // must keep to MaxWriteCount.
    body.push_back(static_cast<std::uint8_t>(2 * count));
    for (std::uint16_t value : values)
        AppendWord(body, value);
    return Make(station, fn::WriteMultipleRegisters, first, count, values, std::move(body));
}

Request ReadQuantity(std::uint8_t station, Quantity quantity, int channel) {
    const RegisterBlock& block = BlockOf(quantity);
    // Channel 3 of Offset reads one register, 0x01F4 + 2 = 0x01F6; channel 0 falls through to all
    // eight.
    if (channel != 0 && IsPerChannel(quantity))
        return ReadRegisters(station, RegisterOf(quantity, channel).value_or(block.first), 1);
    return ReadRegisters(station, block.first, block.count);
}

Request WriteQuantity(std::uint8_t station, Quantity quantity, std::uint16_t value, int channel) {
    return WriteRegister(station, RegisterOf(quantity, channel).value_or(BlockOf(quantity).first), value);
}

Request WriteChannels(std::uint8_t station, Quantity quantity, const std::array<std::uint16_t, 8>& values) {
    // Eight values make a 25-byte frame: 7 bytes up to the byte count, 16 of data and 2 of CRC.
    return WriteRegisters(station, BlockOf(quantity).first, {values.begin(), values.end()});
}

Request RestartRequest(std::uint8_t station) {
    return WriteRegister(station, reg::Restart, RestartCode);
}

Request CommResetRequest(std::uint8_t station) {
    return WriteRegister(station, reg::CommReset, CommResetCode);
}

Request ProbeRequest() {
    return ReadQuantity(0, Quantity::Probe);
}

} // namespace mv61q
