#pragma once

// The command behind every button that sends a request: one table row per button (objectName,
// request kind, register, the input it reads, the controls a read clears first) and one builder
// that turns a row and the window's inputs into a command text or a refusal to show the user.
// Buttons that only change the window (the two "Reset" buttons) have no row.

#include "request_kind.h"
#include "values.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv61q {

// How the bytes after the station address are made.
enum class Payload : std::uint8_t {
    ReadOne,        // 03 reg 00 01
    ReadEight,      // 03 reg 00 08
    TypeOne,        // 06 reg 00 TT: the channel's type box
    TypeEight,      // 10 reg 00 08 10, then 00 TT per channel
    OffsetOne,      // 06 reg HH LL: the channel's offset box, in tenths
    OffsetEight,    // 10 reg 00 08 10, then HH LL per channel
    StationAddress, // 06 reg HH LL: the station address to set
    ListIndex,      // 06 reg 00 XX: the selected position of the row's list
    Code,           // 06 reg, then the row's fixed confirmation code
};

// What a read does to a control before it sends: a text box gets a single blank, a list loses its
// selection.
enum class ClearWith : std::uint8_t { Blank, NoSelection };

struct ControlClear {
    std::string_view control;
    ClearWith with;
    bool operator==(const ControlClear&) const = default;
};

struct CommandRow {
    std::string_view button; // objectName of the button
    int kind;                // request kind recorded before sending
    Payload payload;
    std::uint16_t reg;      // the first register addressed
    int channel = 0;        // 1..8 for single-channel type and offset writes, else 0
    std::uint16_t code = 0; // the value of a Payload::Code row
    // Controls the row reads besides Slaveaddr, by objectName, in channel order.
    std::vector<std::string_view> inputs;
    std::vector<ControlClear> clears;
};

// Everything a row may need, already parsed by the window (decimal texts with the user's locale).
// The window may fill every field; a row reads only what it names in `inputs`.
struct CommandInputs {
    std::optional<double> slaveAddr;                              // nullopt: the text is not a number
    std::array<int, 8> typeIndex{-1, -1, -1, -1, -1, -1, -1, -1}; // -1: no entry chosen
    std::array<std::optional<double>, 8> offsets;                 // nullopt: the text is not a number
    std::optional<double> stationAddressToSet;                    // fhGPRSaddr
    int listIndex = -1;                                           // selected position of the row's list
};

// Either a request to send (kind + command text without CRC) or a message that refuses it.
struct CommandBuild {
    int kind = kind::Write;
    std::string text;
    std::string error; // empty when the request is to be sent
    bool ok() const { return error.empty(); }
};

// Messages of a refused request, shown in a message box.
inline constexpr std::string_view ChooseFirstMessage = "请先选择\r\n";
inline constexpr std::string_view SlaveAddrMessage = "站地址必须是0到255之间的数字";
inline constexpr std::string_view StationAddressToSetMessage = "设置的站地址必须是0到65535之间的数字";
// The offset message names its channel: "CH3" followed by this text.
inline constexpr std::string_view OffsetMessageTail = "偏移值必须是-3276.8到3276.7之间的数字";

const std::vector<CommandRow>& CommandTable();

// The row of the button with this objectName, or nullptr.
const CommandRow* FindCommand(std::string_view button);

// The command text for a row, or the message that refuses it. Every row starts with the station
// address byte from Slaveaddr. Decimal values are rounded half to even on their decimal digits
// (0.25 -> 0.2, 0.35 -> 0.4), see RoundHalfEven. The window builds first: on success it clears the
// row's controls, records the kind and sends; on a refusal it shows the message and changes nothing.
CommandBuild BuildCommand(const CommandRow& row, const CommandInputs& inputs);


} // namespace mv61q
