/*
 * Maps each button to a Modbus request and builds that request as hex text from what the user
 * entered. FindCommand gives the row for a button, and BuildCommand follows the row's payload kind
 * to check the inputs and append the bytes. A bad or missing input yields a message and no request
 * text. The text ends without a CRC, which has to be added before sending. The table is built once
 * and does not change afterwards.
 */
#include "command_table.h"

#include "codec.h"
#include "lists.h"
#include "registers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace mv61q {

namespace {

using Names = std::vector<std::string_view>;

// These lists are indexed by channel - 1, so their order must follow the channels. MakeTable reads
// them on the first call of CommandTable, which therefore must not come from the static
// initialization of another source file.
const Names TemperatureBoxes{"CH1", "CH2", "CH3", "CH4", "CH5", "CH6", "CH7", "CH8"};
const Names OffsetBoxes{"just1", "just2", "just3", "just4", "just5", "just6", "just7", "just8"};
const Names TypeBoxes{"Array_type_CH1", "Array_type_CH2", "Array_type_CH3", "Array_type_CH4",
                      "Array_type_CH5", "Array_type_CH6", "Array_type_CH7", "Array_type_CH8"};

std::vector<ControlClear> Blank(const Names& names) {
    std::vector<ControlClear> clears;
    for (auto name : names)
        clears.push_back({name, ClearWith::Blank});
    return clears;
}

// For list boxes, which are cleared by dropping the selection and not by blanking a text.
std::vector<ControlClear> Deselect(std::string_view list) {
    return {{list, ClearWith::NoSelection}};
}

// The row's channel stays 0 for reads; the channel shows only in the kind and the register.
CommandRow ReadOne(std::string_view button, int kind, std::uint16_t reg,
                   std::vector<ControlClear> clears = {}) {
    return {button, kind, Payload::ReadOne, reg, 0, 0, {}, std::move(clears)};
}

CommandRow ReadEight(std::string_view button, int kind, std::uint16_t reg,
                     std::vector<ControlClear> clears = {}) {
    return {button, kind, Payload::ReadEight, reg, 0, 0, {}, std::move(clears)};
}

// `channel` must be 1 to 8, as it picks both the register and the box: channel 3 gives the third
// type register and TypeBoxes[2].
CommandRow SetType(std::string_view button, int channel) {
    const auto address = static_cast<std::uint16_t>(reg::Type1 + channel - 1);
    return {button, kind::Write, Payload::TypeOne, address, channel, 0, {TypeBoxes[channel - 1]}, {}};
}

CommandRow SetOffset(std::string_view button, int channel) {
    const auto address = static_cast<std::uint16_t>(reg::Offset1 + channel - 1);
    return {button, kind::Write, Payload::OffsetOne, address, channel, 0, {OffsetBoxes[channel - 1]}, {}};
}

// The list's name is kept as the row's input, because BuildCommand needs it to check the chosen
// index against the number of entries.
CommandRow SetFromList(std::string_view button, std::uint16_t reg, std::string_view list) {
    return {button, kind::Write, Payload::ListIndex, reg, 0, 0, {list}, {}};
}

// The word to send is fixed in the row, so no control is read for it. The kind is a parameter
// because the two users of this helper differ in it.
CommandRow SendCode(std::string_view button, int kind, std::uint16_t reg, std::uint16_t code) {
    return {button, kind, Payload::Code, reg, 0, code, {}, {}};
}

// Button numbers do not follow the channels (Command31 reads channel 5, Command28 channel 8), so a
// row must be changed by its channel and not by its number. Reads without a clear list leave the
// controls as they are.
std::vector<CommandRow> MakeTable() {
    using namespace kind;
    // First registers of the three per-channel blocks; channel n is at offset n - 1, so `t + 7` is
    // channel 8.
    const auto t = reg::Temperature1;
    const auto o = reg::Offset1;
    const auto y = reg::Type1;
    return {
        // Live temperatures.
        ReadOne("Command8", kind::Temperature(1), t + 0, Blank({"CH1"})),
        ReadOne("Command9", kind::Temperature(2), t + 1, Blank({"CH2"})),
        ReadOne("Command10", kind::Temperature(3), t + 2, Blank({"CH3"})),
        ReadOne("Command11", kind::Temperature(4), t + 3, Blank({"CH4"})),
        ReadOne("Command31", kind::Temperature(5), t + 4, Blank({"CH5"})),
        ReadOne("Command30", kind::Temperature(6), t + 5, Blank({"CH6"})),
        ReadOne("Command29", kind::Temperature(7), t + 6, Blank({"CH7"})),
        ReadOne("Command28", kind::Temperature(8), t + 7, Blank({"CH8"})),
        ReadEight("Command12", AllTemperatures, t, Blank(TemperatureBoxes)),
        // The module's own values and line settings.
        ReadOne("Command25", ModuleTemperature, reg::ModuleTemperature),
        ReadOne("Command20", StationAddress, reg::StationAddress, Blank({"fhGPRSaddr"})),
        ReadOne("Command7", BaudCode, reg::BaudCode),
        ReadOne("Command58", ModuleId, reg::ModuleId, Blank({"random_ID"})),
        ReadOne("Command65", StopBitsCode, reg::StopBitsCode, Deselect("usart_stop")),
        ReadOne("Command57", ParityCode, reg::ParityCode, Deselect("usart_PS")),
        // Thermocouple types.
        ReadOne("Command27", Type(1), y + 0),
        ReadOne("Command40", Type(2), y + 1),
        ReadOne("Command42", Type(3), y + 2),
        ReadOne("Command44", Type(4), y + 3),
        ReadOne("Command46", Type(5), y + 4),
        ReadOne("Command48", Type(6), y + 5),
        ReadOne("Command50", Type(7), y + 6),
        ReadOne("Command52", Type(8), y + 7),
        ReadEight("Command54", AllTypes, y),
        // Offsets.
        ReadOne("Command2", Offset(1), o + 0, Blank({"just1"})),
        ReadOne("Command14", Offset(2), o + 1, Blank({"just2"})),
        ReadOne("Command16", Offset(3), o + 2, Blank({"just3"})),
        ReadOne("Command18", Offset(4), o + 3, Blank({"just4"})),
        ReadOne("Command39", Offset(5), o + 4, Blank({"just5"})),
        ReadOne("Command36", Offset(6), o + 5, Blank({"just6"})),
        ReadOne("Command34", Offset(7), o + 6, Blank({"just7"})),
        ReadOne("Command32", Offset(8), o + 7, Blank({"just8"})),
        ReadEight("Command22", AllOffsets, o, Blank(OffsetBoxes)),
        // Writes.
        SetType("Command26", 1),
        SetType("Command41", 2),
        SetType("Command43", 3),
        SetType("Command45", 4),
        SetType("Command47", 5),
        SetType("Command49", 6),
        SetType("Command51", 7),
        SetType("Command53", 8),
        {"Command55", Write, Payload::TypeEight, y, 0, 0, TypeBoxes, {}},
        SetOffset("Command3", 1),
        SetOffset("Command13", 2),
        SetOffset("Command15", 3),
        SetOffset("Command17", 4),
        SetOffset("Command38", 5),
        SetOffset("Command37", 6),
        SetOffset("Command35", 7),
        SetOffset("Command33", 8),
        {"Command19", Write, Payload::OffsetEight, o, 0, 0, OffsetBoxes, {}},
        {"Command21", Write, Payload::StationAddress, reg::StationAddress, 0, 0, {"fhGPRSaddr"}, {}},
        SetFromList("Command6", reg::BaudCode, "bt"),
        SetFromList("Command60", reg::ParityCode, "usart_PS"),
        SetFromList("Command64", reg::StopBitsCode, "usart_stop"),
        SendCode("Command59", Write, reg::Restart, RestartCode),
        SendCode("Command61", CommReset, reg::CommReset, CommResetCode),
    };
}

// A decimal value rounded to `decimals` places and required to lie within [lo, hi].
std::optional<std::int64_t> RoundedWithin(const std::optional<double>& v, int decimals, std::int64_t lo,
                                          std::int64_t hi) {
    // The result is scaled by the decimals: with one decimal, 2.5 becomes 25, and `lo` and `hi`
    // are in that same unit.
    if (!v)
        return std::nullopt;
    const auto rounded = RoundHalfEven(*v, decimals);
    // The range is tested after rounding: with no decimals and a limit of 255, 255.4 passes as 255
    // while 255.6 becomes 256 and is refused.
    if (!rounded || *rounded < lo || *rounded > hi)
        return std::nullopt;
    return rounded;
}

// An offset in tenths as its 16-bit two's complement pattern.
std::optional<std::uint16_t> OffsetPattern(const std::optional<double>& v) {
    // The limits of a signed word allow -3276.8 to 3276.7. For example -1.5 becomes -15 and is
    // sent as 0xFFF1.
    const auto tenths = RoundedWithin(v, 1, std::numeric_limits<std::int16_t>::min(),
                                      std::numeric_limits<std::int16_t>::max());
    if (!tenths)
        return std::nullopt;
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(*tenths));
}

// A negative index means that nothing is selected. The upper bound keeps out an index the named
// list does not have.
bool IsChosen(int index, std::string_view list) {
    return index >= 0 && index < ListEntryCount(list);
}

// Modbus sends register words high byte first.
void Push16(Bytes& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// Function code, first register and, for 0x10, the register count and byte count of eight registers.
void PushHead(Bytes& bytes, std::uint8_t function, std::uint16_t reg) {
    bytes.push_back(function);
    Push16(bytes, reg);
    // The count and byte count are fixed here, two bytes per register, so a caller using this
    // function code must push exactly reg::Channels words afterwards.
    if (function == fn::WriteMultipleRegisters) {
        Push16(bytes, reg::Channels);
        bytes.push_back(2 * reg::Channels);
    }
}

// A refusal carries the kind Write whatever the row's kind is, so the caller has to tell it by the
// message and not by the kind.
CommandBuild Refuse(std::string message) {
    return {kind::Write, {}, std::move(message)};
}

std::string OffsetMessage(int channel) {
    return "CH" + std::to_string(channel) + std::string(OffsetMessageTail);
}

} // namespace

// Built on the first call and kept until the program ends, so row pointers from FindCommand stay
// valid.
const std::vector<CommandRow>& CommandTable() {
    static const std::vector<CommandRow> table = MakeTable();
    return table;
}

// Compares the whole name, case included, and gives null for a button that has no row.
const CommandRow* FindCommand(std::string_view button) {
    const auto& table = CommandTable();
    const auto it =
        std::find_if(table.begin(), table.end(), [&](const CommandRow& row) { return row.button == button; });
    return it == table.end() ? nullptr : &*it;
}

// Starts with the station byte and appends the function, register and data in wire order. Each
// refusal returns at once and drops the bytes gathered so far, so a partial request never leaves
// this function.
CommandBuild BuildCommand(const CommandRow& row, const CommandInputs& in) {
    // The station fills one byte, hence 0 to 255. It is checked before the payload, so its message
    // comes first when several inputs are bad.
    const auto station = RoundedWithin(in.slaveAddr, 0, 0, 255);
    if (!station)
        return Refuse(std::string(SlaveAddrMessage));
    Bytes bytes{static_cast<std::uint8_t>(*station)};
    const int ch = row.channel - 1; // meaningful for single-channel rows only

    switch (row.payload) {
    case Payload::ReadOne:
    case Payload::ReadEight:
        PushHead(bytes, fn::ReadHoldingRegisters, row.reg);
        // The last word of a read is the number of registers, the only difference between the two
        // payloads. Station 5 reading one register at 0x0010 gives "05 03 00 10 00 01".
        Push16(bytes, row.payload == Payload::ReadOne ? 1 : reg::Channels);
        break;
    case Payload::TypeOne:
        // `ch` is -1 for rows with channel 0, so only the two single-channel payloads may index
        // with it. The index in the list is itself the type code that is sent.
        if (!IsChosen(in.typeIndex[ch], "Array_type_CH"))
            return Refuse(std::string(ChooseFirstMessage));
        PushHead(bytes, fn::WriteSingleRegister, row.reg);
        Push16(bytes, static_cast<std::uint16_t>(in.typeIndex[ch]));
        break;
    case Payload::TypeEight:
        // One request writes the whole block, so all eight types must be chosen before it is
        // built; one without a selection refuses them all.
        if (!std::all_of(in.typeIndex.begin(), in.typeIndex.end(),
                         [](int index) { return IsChosen(index, "Array_type_CH"); }))
            return Refuse(std::string(ChooseFirstMessage));
        PushHead(bytes, fn::WriteMultipleRegisters, row.reg);
        for (int index : in.typeIndex)
            Push16(bytes, static_cast<std::uint16_t>(index));
        break;
    case Payload::OffsetOne: {
        const auto pattern = OffsetPattern(in.offsets[ch]);
        if (!pattern)
            return Refuse(OffsetMessage(row.channel));
        PushHead(bytes, fn::WriteSingleRegister, row.reg);
        Push16(bytes, *pattern);
        break;
    }
    case Payload::OffsetEight:
        PushHead(bytes, fn::WriteMultipleRegisters, row.reg);
        // Checks and appends in one pass. The first channel whose offset is missing or out of
        // range ends it, and the message names that channel counted from 1.
        for (int c = 0; c < reg::Channels; ++c) {
            const auto pattern = OffsetPattern(in.offsets[c]);
            if (!pattern)
                return Refuse(OffsetMessage(c + 1));
            Push16(bytes, *pattern);
        }
        break;
    case Payload::StationAddress: {
        // The new address is sent as a whole register word, so the limit here is 0xFFFF and not
        // the 255 of the station byte above.
        const auto address = RoundedWithin(in.stationAddressToSet, 0, 0, 0xFFFF);
        if (!address)
            return Refuse(std::string(StationAddressToSetMessage));
        PushHead(bytes, fn::WriteSingleRegister, row.reg);
        Push16(bytes, static_cast<std::uint16_t>(*address));
        break;
    }
    case Payload::ListIndex:
        // The test for an empty list must come first, as front() needs at least one element.
        if (row.inputs.empty() || !IsChosen(in.listIndex, row.inputs.front()))
            return Refuse(std::string(ChooseFirstMessage));
        PushHead(bytes, fn::WriteSingleRegister, row.reg);
        Push16(bytes, static_cast<std::uint16_t>(in.listIndex));
        break;
    case Payload::Code:
        // Nothing the user entered is used here, so only the station can refuse such a command.
        PushHead(bytes, fn::WriteSingleRegister, row.reg);
        Push16(bytes, row.code);
        break;
    }
    return {row.kind, GetHEXString(bytes), {}};
}

} // namespace mv61q
