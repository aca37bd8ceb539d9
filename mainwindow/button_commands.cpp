/*
 * Describes what each button does as a row of a table and turns a row plus the window's inputs
 * into a request or a message of refusal. A caller finds the row by the button's name and passes
 * it to BuildButtonCommand, which checks the inputs the payload needs before it builds anything.
 * Channel 0 in a row stands for all channels or for a quantity without channels. The names of the
 * per-channel controls come from one function, so clearing a box and filling it address the same
 * control.
 */
#include "button_commands.h"

#include "line_codes.h"
#include "registers.h"
#include "values.h"

#include <algorithm>

namespace mv61q {

namespace {

using Clears = std::vector<ControlClear>;

// Channel 0 expands to one entry per channel, so a read of all eight blanks all eight boxes;
// another channel gives a single entry.
Clears Blank(Quantity quantity, int channel) {
    if (channel != 0)
        return {{ChannelControl(quantity, channel), ClearWith::Blank}};
    Clears clears;
    for (int n = 1; n <= reg::Channels; ++n)
        clears.push_back({ChannelControl(quantity, n), ClearWith::Blank});
    return clears;
}

// The clears are only stored in the row. BuildButtonCommand does not look at them, so applying
// them is left to whoever uses the row.
ButtonCommand ReadOf(std::string_view button, Quantity quantity, int channel = 0, Clears clears = {}) {
    return {button, Payload::Read, quantity, channel, {}, std::move(clears)};
}

// A read whose boxes wait blank for the answer.
ButtonCommand ReadInto(std::string_view button, Quantity quantity, int channel = 0) {
    return ReadOf(button, quantity, channel, Blank(quantity, channel));
}

// A write clears nothing, so the user's input stays in its box. `list` names the list that
// supplies the code and is set only in the rows with the payload ListIndex.
ButtonCommand Write(std::string_view button, Payload payload, Quantity quantity, int channel = 0,
                    std::string_view list = {}) {
    return {button, payload, quantity, channel, list, {}};
}

// The numbers in the button names follow no order (channel 5 is Command31, channel 6 is
// Command30), so a channel cannot be computed from a name; each pairing is spelled out. A button
// must occur once, since the search takes the first match.
std::vector<ButtonCommand> MakeTable() {
    using enum Quantity;
    using enum Payload;
    return {
        // Live temperatures.
        ReadInto("Command8", Temperature, 1),
        ReadInto("Command9", Temperature, 2),
        ReadInto("Command10", Temperature, 3),
        ReadInto("Command11", Temperature, 4),
        ReadInto("Command31", Temperature, 5),
        ReadInto("Command30", Temperature, 6),
        ReadInto("Command29", Temperature, 7),
        ReadInto("Command28", Temperature, 8),
        ReadInto("Command12", Temperature),
        // The module's own values and line settings.
        ReadOf("Command25", ModuleTemperature),
        ReadOf("Command20", StationAddress, 0, {{"fhGPRSaddr", ClearWith::Blank}}),
        ReadOf("Command7", BaudCode),
        ReadOf("Command58", ModuleId, 0, {{"random_ID", ClearWith::Blank}}),
        ReadOf("Command65", StopBitsCode, 0, {{"usart_stop", ClearWith::NoSelection}}),
        ReadOf("Command57", ParityCode, 0, {{"usart_PS", ClearWith::NoSelection}}),
        // Thermocouple types: the lists keep their choice while a read waits.
        ReadOf("Command27", Type, 1),
        ReadOf("Command40", Type, 2),
        ReadOf("Command42", Type, 3),
        ReadOf("Command44", Type, 4),
        ReadOf("Command46", Type, 5),
        ReadOf("Command48", Type, 6),
        ReadOf("Command50", Type, 7),
        ReadOf("Command52", Type, 8),
        ReadOf("Command54", Type),
        // Offsets.
        ReadInto("Command2", Offset, 1),
        ReadInto("Command14", Offset, 2),
        ReadInto("Command16", Offset, 3),
        ReadInto("Command18", Offset, 4),
        ReadInto("Command39", Offset, 5),
        ReadInto("Command36", Offset, 6),
        ReadInto("Command34", Offset, 7),
        ReadInto("Command32", Offset, 8),
        ReadInto("Command22", Offset),
        // Writes.
        Write("Command26", TypeOne, Type, 1),
        Write("Command41", TypeOne, Type, 2),
        Write("Command43", TypeOne, Type, 3),
        Write("Command45", TypeOne, Type, 4),
        Write("Command47", TypeOne, Type, 5),
        Write("Command49", TypeOne, Type, 6),
        Write("Command51", TypeOne, Type, 7),
        Write("Command53", TypeOne, Type, 8),
        Write("Command55", TypeAll, Type),
        Write("Command3", OffsetOne, Offset, 1),
        Write("Command13", OffsetOne, Offset, 2),
        Write("Command15", OffsetOne, Offset, 3),
        Write("Command17", OffsetOne, Offset, 4),
        Write("Command38", OffsetOne, Offset, 5),
        Write("Command37", OffsetOne, Offset, 6),
        Write("Command35", OffsetOne, Offset, 7),
        Write("Command33", OffsetOne, Offset, 8),
        Write("Command19", OffsetAll, Offset),
        Write("Command21", NewStationAddress, StationAddress),
        Write("Command6", ListIndex, BaudCode, 0, "bt"),
        Write("Command60", ListIndex, ParityCode, 0, "usart_PS"),
        Write("Command64", ListIndex, StopBitsCode, 0, "usart_stop"),
        Write("Command59", RestartModule, Restart),
        Write("Command61", ResetComm, CommReset),
    };
}

// A decimal value rounded to `decimals` places and required to lie within [lo, hi].
std::optional<std::int64_t> RoundedWithin(const std::optional<double>& v, int decimals, std::int64_t lo,
                                          std::int64_t hi) {
    if (!v)
        return std::nullopt;
    // The limits apply to the rounded value: with 0 places and a limit of 255, 255.4 passes as 255
    // while 255.6 becomes 256 and is refused. An empty input and a failed rounding are refused the
    // same way.
    const auto rounded = RoundHalfEven(*v, decimals);
    if (!rounded || *rounded < lo || *rounded > hi)
        return std::nullopt;
    return rounded;
}

// An offset in tenths as the register's 16-bit two's complement pattern.
std::optional<std::uint16_t> OffsetWord(const std::optional<double>& celsius) {
    const auto tenths = celsius ? CelsiusToTenths(*celsius) : std::nullopt;
    if (!tenths)
        return std::nullopt;
    // -1.5 degrees are -15 tenths and become 0xFFF1; the conversion keeps the low 16 bits, which
    // is the two's complement pattern.
    return static_cast<std::uint16_t>(*tenths);
}

// True when `index` is one of the module's codes for the quantity a list position stands for.
bool IsCode(int index, Quantity quantity) {
    // A negative index means that the list has no selection.
    if (index < 0)
        return false;
    // Capped before the narrowing, because 65537 would otherwise wrap to 1 and pass for a real
    // code.
    const auto code = static_cast<std::uint16_t>(std::min(index, 0xFFFF));
    switch (quantity) {
    case Quantity::Type:
        return TypeLetterOfCode(code).has_value();
    case Quantity::BaudCode:
        return code < BaudRateByCode.size(); // the codes the module lists as not supported included
    case Quantity::StopBitsCode:
        return IsValidStopBitsCode(code);
    case Quantity::ParityCode:
        return IsValidParityCode(code);
    // Other quantities are not chosen from a list, so no index is a code for them.
    default:
        return false;
    }
}

// A build carries either a request or a message: no request here, an empty message in Send.
CommandBuild Refuse(std::string_view message) {
    return {std::nullopt, std::string(message)};
}

// Names the channel at fault, so that a write of all offsets tells the user which box to correct.
CommandBuild OffsetRefusal(int channel) {
    return {std::nullopt, "CH" + std::to_string(channel) + std::string(OffsetMessageTail)};
}

CommandBuild Send(Request request) {
    return {std::move(request), {}};
}

} // namespace

// Used both for the boxes a read blanks and for those its answer fills. A quantity without
// per-channel controls gives an empty name.
std::string ChannelControl(Quantity quantity, int channel) {
    const std::string number = std::to_string(channel);
    switch (quantity) {
    case Quantity::Temperature:
        return "CH" + number;
    case Quantity::Offset:
        return "just" + number;
    case Quantity::Type:
        return "Array_type_CH" + number;
    default:
        return {};
    }
}

const std::vector<ButtonCommand>& ButtonCommands() {
    // Built at the first call and kept until the program ends, so pointers to its rows stay valid.
    static const std::vector<ButtonCommand> table = MakeTable();
    return table;
}

// Returns null for a button that has no row; the caller must test for it.
const ButtonCommand* FindButtonCommand(std::string_view button) {
    const auto& table = ButtonCommands();
    const auto it = std::find_if(table.begin(), table.end(),
                                 [&](const ButtonCommand& row) { return row.button == button; });
    return it == table.end() ? nullptr : &*it;
}

CommandBuild BuildButtonCommand(const ButtonCommand& row, const CommandInputs& in) {
    // The address is needed by each payload, so it is checked first: a bad one is reported before
    // any fault in the other inputs.
    const auto rounded = RoundedWithin(in.slaveAddr, 0, 0, 255);
    if (!rounded)
        return Refuse(SlaveAddrMessage);
    const auto station = static_cast<std::uint8_t>(*rounded);
    // Inputs are indexed from 0 and channels from 1. A row for all channels gets 0 here, which is
    // harmless because only the single-channel payloads use `ch`.
    const std::size_t ch = row.channel > 0 ? static_cast<std::size_t>(row.channel - 1) : 0;

    switch (row.payload) {
    case Payload::Read:
        // Channel 0 is passed on as it is and asks for the whole quantity.
        return Send(ReadQuantity(station, row.quantity, row.channel));
    case Payload::TypeOne:
        if (!IsCode(in.typeIndex[ch], Quantity::Type))
            return Refuse(ChooseFirstMessage);
        return Send(WriteQuantity(station, Quantity::Type, static_cast<std::uint16_t>(in.typeIndex[ch]),
                                  row.channel));
    case Payload::TypeAll: {
        std::array<std::uint16_t, 8> types{};
        // All eight lists must hold a code before a request exists, so one missing choice prevents
        // the whole write instead of sending part of it.
        for (std::size_t c = 0; c < types.size(); ++c) {
            if (!IsCode(in.typeIndex[c], Quantity::Type))
                return Refuse(ChooseFirstMessage);
            types[c] = static_cast<std::uint16_t>(in.typeIndex[c]);
        }
        return Send(WriteChannels(station, Quantity::Type, types));
    }
    case Payload::OffsetOne: {
        const auto word = OffsetWord(in.offsets[ch]);
        if (!word)
            return OffsetRefusal(row.channel);
        return Send(WriteQuantity(station, Quantity::Offset, *word, row.channel));
    }
    case Payload::OffsetAll: {
        std::array<std::uint16_t, 8> offsets{};
        for (std::size_t c = 0; c < offsets.size(); ++c) {
            const auto word = OffsetWord(in.offsets[c]);
            // The first channel that fails ends the loop: if the third and fifth boxes are both
            // bad, the message names CH3.
            if (!word)
                return OffsetRefusal(static_cast<int>(c + 1));
            offsets[c] = *word;
        }
        return Send(WriteChannels(station, Quantity::Offset, offsets));
    }
    case Payload::NewStationAddress: {
        // Two addresses are in play: `station` says which module receives the request and is
        // limited to 255, while this is the value written to its register and may take all 16
        // bits.
        const auto address = RoundedWithin(in.stationAddressToSet, 0, 0, 0xFFFF);
        if (!address)
            return Refuse(StationAddressToSetMessage);
        return Send(WriteQuantity(station, Quantity::StationAddress, static_cast<std::uint16_t>(*address)));
    }
    case Payload::ListIndex:
        // The list position is itself the code: entry 3 writes 3. The row's quantity selects the
        // codes it is checked against, so the lists must keep the order of the module's codes.
        if (!IsCode(in.listIndex, row.quantity))
            return Refuse(ChooseFirstMessage);
        return Send(WriteQuantity(station, row.quantity, static_cast<std::uint16_t>(in.listIndex)));
    case Payload::RestartModule:
        return Send(RestartRequest(station));
    case Payload::ResetComm:
        return Send(CommResetRequest(station));
    }
    return Refuse(ChooseFirstMessage); // unreachable: every payload is handled above
}

} // namespace mv61q
