#pragma once

// The device buttons as data: for every button that sends a request, what it asks of the module (a
// read or a write of which quantity, for one channel or all), the inputs its value comes from and
// the controls a read clears first. One builder turns a row and the window's inputs into the
// request to send (protocol/requests.h) or the message that refuses it. Buttons that only change
// the window (the two "Reset" buttons) have no row. Free of widgets: the window reads its controls
// into CommandInputs.

#include "register_map.h"
#include "requests.h"

#include <QtGlobal> // QT_TRANSLATE_NOOP

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv61q {

// How the request of a row is made.
enum class Payload : std::uint8_t {
    Read,           // a read of the row's quantity: one channel, or the whole block
    TypeOne,        // one channel's type: the position chosen in its type box
    TypeAll,        // all eight types in one request
    OffsetOne,      // one channel's offset box, in tenths
    OffsetAll,      // all eight offset boxes in one request
    NewStationAddress, // the station address to set (fhGPRSaddr)
    ListIndex,      // the selected position of the row's list: a line-setting code
    RestartModule,  // the restart command with its confirmation code
    ResetComm,      // the communication reset with its confirmation code
};

// What a read does to a control before it sends: a text box gets a single blank, a list loses its
// selection. Together they are the waiting state in which a box stays until its answer comes.
enum class ClearWith : std::uint8_t { Blank, NoSelection };

struct ControlClear {
    std::string control;
    ClearWith with;
    bool operator==(const ControlClear&) const = default;
};

struct ButtonCommand {
    std::string_view button; // objectName of the button
    Payload payload;
    Quantity quantity;
    int channel = 0;        // 1..8: that channel's register; 0: the whole block
    std::string_view list;  // ListIndex: objectName of the list whose position is sent
    std::vector<ControlClear> clears;
};

// Everything a row may need, already read from the window (decimal texts with the user's locale).
// A row reads only what its payload names.
struct CommandInputs {
    std::optional<double> slaveAddr;                              // nullopt: the text is not a number
    std::array<int, 8> typeIndex{-1, -1, -1, -1, -1, -1, -1, -1}; // -1: no entry chosen
    std::array<std::optional<double>, 8> offsets;                 // nullopt: the text is not a number
    std::optional<double> stationAddressToSet;                    // fhGPRSaddr
    int listIndex = -1;                                           // selected position of the row's list
};

// Either the request to send or the message that refuses it.
struct CommandBuild {
    std::optional<Request> request;
    std::string refusal; // UTF-8; empty when there is a request
};

// Messages of a refused request, shown in a message box.
// Marked for the translation files; the window shows them in its language (RefusalText).
inline constexpr std::string_view ChooseFirstMessage = QT_TRANSLATE_NOOP("mv61q::frmMain", "请先选择\r\n");
inline constexpr std::string_view SlaveAddrMessage = QT_TRANSLATE_NOOP("mv61q::frmMain", "站地址必须是0到255之间的数字");
inline constexpr std::string_view StationAddressToSetMessage =
    QT_TRANSLATE_NOOP("mv61q::frmMain", "设置的站地址必须是0到65535之间的数字");
// The offset message names its channel: "CH3" followed by this text.
inline constexpr std::string_view OffsetMessageTail = QT_TRANSLATE_NOOP("mv61q::frmMain", "偏移值必须是-3276.8到3276.7之间的数字");

// The box or list that shows channel 1..8 of a per-channel quantity: "CH3", "just3",
// "Array_type_CH3"; empty for the other quantities.
std::string ChannelControl(Quantity quantity, int channel);

const std::vector<ButtonCommand>& ButtonCommands();

// The row of the button with this objectName, or nullptr.
const ButtonCommand* FindButtonCommand(std::string_view button);

// The request of a row, or the message that refuses it. Every request goes to the station in
// Slaveaddr (0..255 after rounding; 0 reaches every module). Decimal values are rounded half to even
// on their decimal digits (0.25 -> 0.2, 0.35 -> 0.4). A position is sent only when it is one of the
// module's codes for that quantity.
CommandBuild BuildButtonCommand(const ButtonCommand& row, const CommandInputs& inputs);

} // namespace mv61q
