/*
 * Describes the main window as constant data: a row for each label, frame, button, box and list,
 * plus the window's caption, client size and font. The entries for the module's baud rates and
 * thermocouple types are computed at compile time from BaudRateByCode and TypeLetters, so that a
 * position in the list equals the module's code. Two functions at the end hand out the finished
 * data; no widget is made here. The names in the rows are the keys by which the window's handlers
 * find their controls, so a row and its handler must agree on them.
 */
#include "main_window_layout.h"

#include "line_codes.h"
#include "values.h"

#include <QtGlobal> // QT_TRANSLATE_NOOP: marks the texts for the translation files

#include <array>
#include <cstddef>

namespace mv61q {

namespace {

using enum ControlKind;
using enum TextAlign;

// Written as 0xRRGGBB: the low byte is full blue, red and green are zero. The title row, Label5,
// is its one user.
constexpr int PureBlue = 0x0000FF;

// A list entry made at compile time.
struct EntryText {
    // All 16 bytes start as zero, and the functions that fill them write at most the first 15. The
    // terminator is therefore in place without being written; a longer entry needs a bigger array,
    // not just a longer literal.
    char text[16]{};
};

// Copies bytes, not characters, and cuts a text longer than 15 bytes without any error. "不支持"
// takes 9 bytes in UTF-8 and fits. A source text that was cut would no longer match its entry in
// the translation files, and the cut could fall inside a character. The pointer must not be null,
// as its first byte is read at once.
constexpr EntryText TextOf(const char* text) {
    // The member's initialiser clears the whole array here; the loop below copies no terminator
    // and relies on this.
    EntryText entry;
    // The bound leaves the last byte alone: with 16 bytes the highest index written is 14, so
    // index 15 stays zero even when the text is cut. The terminator of the source is tested first,
    // which ends the loop for a short text before anything past its end is read.
    for (std::size_t i = 0; text[i] != '\0' && i + 1 < sizeof entry.text; ++i)
        entry.text[i] = text[i];
    return entry;
}

// Takes the digits off from the right, then turns them round. For 9600 the first loop stores 0, 0,
// 6, 9 and leaves n at 4; the second writes "9600". The value must not be negative: its remainders
// would be negative too, giving characters below '0', and the loop would stop after one pass.
constexpr EntryText DecimalText(int value) {
    // A working buffer in reverse order. A 32-bit int has at most 10 decimal digits, so 16 places
    // are ample.
    char digits[16]{};
    // Index of the next free place while digits are taken, and afterwards the number of digits,
    // which the reversal needs.
    std::size_t n = 0;
    // The body runs before the test, so 0 gives "0" and not an empty text. The baud list does not
    // depend on that, since it replaces a rate of 0 by words before coming here.
    do {
        // The last digit comes first: 115200 stores '0' and goes on with 11520. The sum is an int,
        // so the cast back to char is needed to show that the narrowing is meant.
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < sizeof digits - 1);
    EntryText entry;
    // Index 0 takes the digit stored last, which is the leading one. The loop above stops at 15
    // digits at the latest, so the final byte of the entry stays zero and ends the text.
    for (std::size_t i = 0; i < n; ++i)
        entry.text[i] = digits[n - 1 - i];
    return entry;
}

// Gives a list of texts the form that a row's entries are given in, plain C strings, with the
// order and the number of entries unchanged. The pointers lead into the array passed in and own
// nothing, so that array must live as long as the result. For this reason the texts are kept in
// named constants below instead of being built inside the call; a constexpr result that pointed
// into a temporary would not compile.
template <std::size_t N> constexpr std::array<const char*, N> Pointers(const std::array<EntryText, N>& texts) {
    std::array<const char*, N> pointers{};
    // The char array decays to the address of its first byte; no text is copied.
    for (std::size_t i = 0; i < N; ++i)
        pointers[i] = texts[i].text;
    return pointers;
}

// The module's baud list, position by baud code: the rate, or "不支持" for a code the module does
// not support.
constexpr auto ModuleBaudTexts = [] {
    // The size comes from the table, so a code added to BaudRateByCode gets its entry without a
    // change here. The loop then fills every position, which matters because no later step would
    // notice an empty text.
    std::array<EntryText, BaudRateByCode.size()> texts{};
    // A rate of 0 marks a code without support. It keeps its place in the list with words instead
    // of a number; leaving it out would move every later rate to a wrong code. QT_TRANSLATE_NOOP
    // returns the literal as it is and only marks it for the translation tools, so the array holds
    // the source text and any translation has to be looked up at run time.
    for (std::size_t code = 0; code < texts.size(); ++code)
        texts[code] = BaudRateByCode[code] == 0 ? TextOf(QT_TRANSLATE_NOOP("mv61q::frmMain", "不支持")) : DecimalText(BaudRateByCode[code]);
    return texts;
}();
// The entries of the list "bt". The window works with their positions: bt_Change turns a choice of
// position 8 into position 5, and Apply selects an answer's entry by its index. A change of order
// or length in the rate table must be carried over to those two constants of the baud rule.
constexpr auto ModuleBauds = Pointers(ModuleBaudTexts);

// Thermocouple types in the order of the module's type codes 0 to 7.
constexpr auto TypeTexts = [] {
    // One entry for each letter in TypeLetters; the length of the type lists follows that table.
    std::array<EntryText, TypeLetters.size()> texts{};
    // Only the first byte is set; the zeros behind it make each entry a text of one letter.
    for (std::size_t code = 0; code < texts.size(); ++code)
        texts[code].text[0] = TypeLetters[code];
    return texts;
}();
// Shared by the type boxes of all eight channels. ChosenEntry looks up the box's text with
// findText, which compares exactly and with case and returns the first match. The letters must
// therefore differ from one another, and a typed lower-case letter does not match an upper-case
// entry. "请选择", the text these boxes are given in their rows, is no entry and so counts as no
// choice. ResetTypes selects position 0, the letter of code 0.
constexpr auto ThermocoupleTypes = Pointers(TypeTexts);

// Baud rates of the port panel: the rates a technician picks for the PC's side of the line.
constexpr const char* PortBauds[] = {"300",   "600",   "1200",  "2400",  "4800",  "9600",
                                     "19200", "38400", "43000", "56000", "57600", "115200"};
// Both the text and the position count. cmdOpenPort_Click passes the position to OpenComm, 0 for
// "1" and 1 for "2", while ParsePanelChoice is given the text. The module's own list has "1.5" in
// between, so two stop bits are position 1 here but position 2 there; the positions of the two
// lists must not be exchanged.
constexpr const char* PortStopBits[] = {"1", "2"};
// Opening the port passes the position: None is 0, Odd is 1, Even is 2. Load selects position 0,
// so None must stay first for the panel to start without parity.
constexpr const char* PortParities[] = {"None", "Odd", "Even"};
// The module's stop-bit and parity codes 0 to 2 as the window names them.
constexpr const char* ModuleStopBits[] = {"1.0", "1.5", "2.0"};
// Here too the position is the value: NONE is 0, ODD is 1, EVEN is 2. Apply selects by index and
// leaves the list as it was when the index is 3 or more. The order agrees with PortParities, but
// the spelling differs, so a text from one list would not be found in the other by an exact
// search.
constexpr const char* ModuleParities[] = {"NONE", "ODD", "EVEN"};

// One tip for the offset boxes of all eight channels, marked for translation once. It only tells
// the user the range and limits nothing. The frame around the boxes shows the same range in a text
// of its own, so a new range has to be entered in both places.
constexpr const char* OffsetTip = QT_TRANSLATE_NOOP("mv61q::frmMain", "设置范围为(-12.8~12.7)");

// One row per control, kept compact so that a row reads like a line of the window's description.
// clang-format off
constexpr ControlRow Layout[] = {
    // Title and top row.
    {.name = "Label5", .kind = Label, .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "MV61Q 调试软件"), .geometry = {225, 120, 9840, 615},
     .fontPoints = 27.75, .bold = true, .align = Centre, .textColour = PureBlue},
    {.name = "Frame1", .kind = Frame, .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "通迅口"), .geometry = {240, 840, 3810, 1095}, .fontPoints = 9},
    {.name = "ComboPort", .kind = DropDownList, .parent = "Frame1", .geometry = {120, 240, 975, 300},
     .fontPoints = 9},
    {.name = "Combt", .kind = DropDownList, .parent = "Frame1", .geometry = {1200, 240, 1215, 330},
     .fontPoints = 10.5, .toolTip = QT_TRANSLATE_NOOP("mv61q::frmMain", "不支持43000"), .entries = PortBauds},
    {.name = "StopBit", .kind = DropDownList, .parent = "Frame1", .geometry = {2520, 240, 1215, 330},
     .fontPoints = 10.5, .toolTip = QT_TRANSLATE_NOOP("mv61q::frmMain", "PC端停止位不支持1.5位"), .entries = PortStopBits},
    // Lies beyond the frame's right edge; hidden in any case.
    {.name = "Command1", .kind = Button, .parent = "Frame1", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "自动查找"),
     .geometry = {4200, 225, 1335, 735}, .toolTip = QT_TRANSLATE_NOOP("mv61q::frmMain", "请先关闭串口"), .hidden = true},
    {.name = "cmdClosePort", .kind = Button, .parent = "Frame1", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "关闭"), .geometry = {480, 600, 555, 345},
     .fontPoints = 9},
    {.name = "cmdOpenPort", .kind = Button, .parent = "Frame1", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "打开"), .geometry = {1440, 585, 585, 345},
     .fontPoints = 9},
    {.name = "Parity", .kind = DropDownList, .parent = "Frame1", .geometry = {2520, 600, 1215, 330},
     .fontPoints = 10.5, .toolTip = QT_TRANSLATE_NOOP("mv61q::frmMain", "校验"), .entries = PortParities},
    {.name = "Command4", .kind = Button, .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "停止"), .geometry = {4200, 960, 855, 495}, .hidden = true},
    {.name = "Command5", .kind = Button, .text = "Command5", .geometry = {4680, 1515, 615, 375}, .hidden = true},
    {.name = "Frame15", .kind = Frame, .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "站地址"), .geometry = {6120, 960, 975, 810}, .fontPoints = 10.5},
    {.name = "Slaveaddr", .kind = TextBox, .parent = "Frame15", .text = "0", .geometry = {105, 315, 735, 375},
     .align = Centre, .toolTip = QT_TRANSLATE_NOOP("mv61q::frmMain", "需要配置的设备的站地址，广播请用0")},
    {.name = "Command61", .kind = Button, .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "复位通信参数"), .geometry = {7320, 1200, 1335, 495},
     .fontPoints = 9,
     .toolTip = QT_TRANSLATE_NOOP("mv61q::frmMain", "在模块上电2秒内发送指令可进行波特率，校验，停止位，站地址复位成9600，8 N 1 1")},
    {.name = "Command59", .kind = Button, .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "重启模块"), .geometry = {8760, 1080, 1335, 615}},

    // Live temperatures: a value box and a Read button per channel.
    {.name = "Frame3", .kind = Frame, .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "实时温度(℃)"), .geometry = {225, 2025, 2895, 4500},
     .fontPoints = 10.5},
    {.name = "CH1", .kind = TextBox, .parent = "Frame3", .geometry = {120, 315, 975, 375}, .align = Centre},
    {.name = "Command8", .kind = Button, .parent = "Frame3", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取CH1"), .geometry = {1215, 315, 1335, 375}},
    {.name = "CH2", .kind = TextBox, .parent = "Frame3", .geometry = {105, 765, 975, 375}, .align = Centre},
    {.name = "Command9", .kind = Button, .parent = "Frame3", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取CH2"), .geometry = {1215, 765, 1335, 375}},
    {.name = "CH3", .kind = TextBox, .parent = "Frame3", .geometry = {105, 1215, 975, 375}, .align = Centre},
    {.name = "Command10", .kind = Button, .parent = "Frame3", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取CH3"),
     .geometry = {1215, 1215, 1335, 375}},
    {.name = "CH4", .kind = TextBox, .parent = "Frame3", .geometry = {105, 1665, 975, 375}, .align = Centre},
    {.name = "Command11", .kind = Button, .parent = "Frame3", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取CH4"),
     .geometry = {1215, 1680, 1335, 375}},
    {.name = "CH5", .kind = TextBox, .parent = "Frame3", .geometry = {105, 2115, 975, 375}, .align = Centre},
    {.name = "Command31", .kind = Button, .parent = "Frame3", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取CH5"),
     .geometry = {1200, 2115, 1335, 375}},
    {.name = "CH6", .kind = TextBox, .parent = "Frame3", .geometry = {90, 2565, 975, 375}, .align = Centre},
    {.name = "Command30", .kind = Button, .parent = "Frame3", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取CH6"),
     .geometry = {1200, 2565, 1335, 375}},
    {.name = "CH7", .kind = TextBox, .parent = "Frame3", .geometry = {90, 3015, 975, 375}, .align = Centre},
    {.name = "Command29", .kind = Button, .parent = "Frame3", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取CH7"),
     .geometry = {1200, 3015, 1335, 375}},
    {.name = "CH8", .kind = TextBox, .parent = "Frame3", .geometry = {90, 3465, 975, 375}, .align = Centre},
    {.name = "Command28", .kind = Button, .parent = "Frame3", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取CH8"),
     .geometry = {1200, 3480, 1335, 375}},
    {.name = "Command12", .kind = Button, .parent = "Frame3", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取所有"), .geometry = {405, 3960, 1665, 375},
     .fontPoints = 10.5},

    // Offsets: Set button, offset box, Read button per channel.
    {.name = "Frame2", .kind = Frame, .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "偏移值设置"), .geometry = {3240, 2025, 3135, 4500},
     .fontPoints = 10.5, .toolTip = "(-12.8-12.7)"},
    {.name = "Command24", .kind = Button, .parent = "Frame2", .text = "Reset", .geometry = {2340, 0, 780, 330},
     .fontPoints = 9},
    {.name = "Command3", .kind = Button, .parent = "Frame2", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "设置"), .geometry = {120, 360, 855, 375}},
    {.name = "just1", .kind = TextBox, .parent = "Frame2", .text = "0", .geometry = {1080, 360, 855, 375},
     .align = Centre, .toolTip = OffsetTip},
    {.name = "Command2", .kind = Button, .parent = "Frame2", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取"), .geometry = {2160, 360, 855, 375}},
    {.name = "Command13", .kind = Button, .parent = "Frame2", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "设置"), .geometry = {135, 810, 855, 375}},
    {.name = "just2", .kind = TextBox, .parent = "Frame2", .text = "0", .geometry = {1095, 810, 855, 375},
     .align = Centre, .toolTip = OffsetTip},
    {.name = "Command14", .kind = Button, .parent = "Frame2", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取"), .geometry = {2175, 810, 855, 375}},
    {.name = "Command15", .kind = Button, .parent = "Frame2", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "设置"), .geometry = {135, 1260, 855, 375}},
    {.name = "just3", .kind = TextBox, .parent = "Frame2", .text = "0", .geometry = {1095, 1260, 855, 375},
     .align = Centre, .toolTip = OffsetTip},
    {.name = "Command16", .kind = Button, .parent = "Frame2", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取"), .geometry = {2175, 1260, 855, 375}},
    {.name = "Command17", .kind = Button, .parent = "Frame2", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "设置"), .geometry = {135, 1710, 855, 375}},
    {.name = "just4", .kind = TextBox, .parent = "Frame2", .text = "0", .geometry = {1095, 1710, 855, 375},
     .align = Centre, .toolTip = OffsetTip},
    {.name = "Command18", .kind = Button, .parent = "Frame2", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取"), .geometry = {2175, 1710, 855, 375}},
    {.name = "Command38", .kind = Button, .parent = "Frame2", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "设置"), .geometry = {120, 2160, 855, 375}},
    {.name = "just5", .kind = TextBox, .parent = "Frame2", .text = "0", .geometry = {1080, 2160, 855, 375},
     .align = Centre, .toolTip = OffsetTip},
    {.name = "Command39", .kind = Button, .parent = "Frame2", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取"), .geometry = {2160, 2160, 855, 375}},
    {.name = "Command37", .kind = Button, .parent = "Frame2", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "设置"), .geometry = {135, 2610, 855, 375}},
    {.name = "just6", .kind = TextBox, .parent = "Frame2", .text = "0", .geometry = {1095, 2610, 855, 375},
     .align = Centre, .toolTip = OffsetTip},
    {.name = "Command36", .kind = Button, .parent = "Frame2", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取"), .geometry = {2175, 2610, 855, 375}},
    {.name = "Command35", .kind = Button, .parent = "Frame2", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "设置"), .geometry = {135, 3060, 855, 375}},
    {.name = "just7", .kind = TextBox, .parent = "Frame2", .text = "0", .geometry = {1095, 3060, 855, 375},
     .align = Centre, .toolTip = OffsetTip},
    {.name = "Command34", .kind = Button, .parent = "Frame2", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取"), .geometry = {2175, 3060, 855, 375}},
    {.name = "Command33", .kind = Button, .parent = "Frame2", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "设置"), .geometry = {135, 3510, 855, 375}},
    {.name = "just8", .kind = TextBox, .parent = "Frame2", .text = "0", .geometry = {1095, 3510, 855, 375},
     .align = Centre, .toolTip = OffsetTip},
    {.name = "Command32", .kind = Button, .parent = "Frame2", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取"), .geometry = {2175, 3510, 855, 375}},
    {.name = "Command19", .kind = Button, .parent = "Frame2", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "设置所有"), .geometry = {135, 3960, 1350, 375},
     .fontPoints = 10.5},
    {.name = "Command22", .kind = Button, .parent = "Frame2", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取所有"),
     .geometry = {1620, 3960, 1395, 375}, .fontPoints = 10.5},

    // Thermocouple types: Set button, type list, Read button per channel.
    {.name = "Frame4", .kind = Frame, .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "传感器类型设置"), .geometry = {6480, 1980, 3630, 4545},
     .fontPoints = 10.5},
    {.name = "Command56", .kind = Button, .parent = "Frame4", .text = "Reset", .geometry = {2835, 0, 780, 330},
     .fontPoints = 9},
    {.name = "Command26", .kind = Button, .parent = "Frame4", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "设置"), .geometry = {135, 360, 735, 375}},
    {.name = "Array_type_CH1", .kind = EditableCombo, .parent = "Frame4", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "请选择"),
     .geometry = {990, 360, 1215, 330}, .fontPoints = 10.5, .entries = ThermocoupleTypes},
    {.name = "Command27", .kind = Button, .parent = "Frame4", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取CH1"), .geometry = {2295, 360, 1230, 375}},
    {.name = "Command41", .kind = Button, .parent = "Frame4", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "设置"), .geometry = {135, 855, 735, 375}},
    {.name = "Array_type_CH2", .kind = EditableCombo, .parent = "Frame4", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "请选择"),
     .geometry = {975, 855, 1215, 330}, .fontPoints = 10.5, .entries = ThermocoupleTypes},
    {.name = "Command40", .kind = Button, .parent = "Frame4", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取CH2"), .geometry = {2295, 855, 1230, 375}},
    {.name = "Command43", .kind = Button, .parent = "Frame4", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "设置"), .geometry = {135, 1305, 735, 375}},
    {.name = "Array_type_CH3", .kind = EditableCombo, .parent = "Frame4", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "请选择"),
     .geometry = {990, 1305, 1215, 330}, .fontPoints = 10.5, .entries = ThermocoupleTypes},
    {.name = "Command42", .kind = Button, .parent = "Frame4", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取CH3"),
     .geometry = {2295, 1305, 1230, 375}},
    {.name = "Command45", .kind = Button, .parent = "Frame4", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "设置"), .geometry = {135, 1755, 735, 375}},
    {.name = "Array_type_CH4", .kind = EditableCombo, .parent = "Frame4", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "请选择"),
     .geometry = {990, 1755, 1215, 330}, .fontPoints = 10.5, .entries = ThermocoupleTypes},
    {.name = "Command44", .kind = Button, .parent = "Frame4", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取CH4"),
     .geometry = {2295, 1755, 1230, 375}},
    {.name = "Command47", .kind = Button, .parent = "Frame4", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "设置"), .geometry = {135, 2205, 735, 375}},
    {.name = "Array_type_CH5", .kind = EditableCombo, .parent = "Frame4", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "请选择"),
     .geometry = {990, 2205, 1215, 330}, .fontPoints = 10.5, .entries = ThermocoupleTypes},
    {.name = "Command46", .kind = Button, .parent = "Frame4", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取CH5"),
     .geometry = {2295, 2205, 1230, 375}},
    {.name = "Command49", .kind = Button, .parent = "Frame4", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "设置"), .geometry = {135, 2655, 735, 375}},
    {.name = "Array_type_CH6", .kind = EditableCombo, .parent = "Frame4", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "请选择"),
     .geometry = {990, 2655, 1215, 330}, .fontPoints = 10.5, .entries = ThermocoupleTypes},
    {.name = "Command48", .kind = Button, .parent = "Frame4", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取CH6"),
     .geometry = {2295, 2655, 1230, 375}},
    {.name = "Command51", .kind = Button, .parent = "Frame4", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "设置"), .geometry = {135, 3105, 735, 375}},
    {.name = "Array_type_CH7", .kind = EditableCombo, .parent = "Frame4", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "请选择"),
     .geometry = {990, 3105, 1215, 330}, .fontPoints = 10.5, .entries = ThermocoupleTypes},
    {.name = "Command50", .kind = Button, .parent = "Frame4", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取CH7"),
     .geometry = {2295, 3105, 1230, 375}},
    {.name = "Command53", .kind = Button, .parent = "Frame4", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "设置"), .geometry = {135, 3555, 735, 375}},
    {.name = "Array_type_CH8", .kind = EditableCombo, .parent = "Frame4", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "请选择"),
     .geometry = {990, 3555, 1215, 330}, .fontPoints = 10.5, .entries = ThermocoupleTypes},
    {.name = "Command52", .kind = Button, .parent = "Frame4", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取CH8"),
     .geometry = {2295, 3555, 1230, 375}},
    {.name = "Command55", .kind = Button, .parent = "Frame4", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "设置所有"), .geometry = {360, 4050, 1350, 375},
     .fontPoints = 10.5},
    {.name = "Command54", .kind = Button, .parent = "Frame4", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取所有"),
     .geometry = {1845, 4050, 1395, 375}, .fontPoints = 10.5},

    // Module settings, first row.
    {.name = "Frame5", .kind = Frame, .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "站地址设置"), .geometry = {225, 6615, 2910, 855}, .fontPoints = 10.5},
    {.name = "Command21", .kind = Button, .parent = "Frame5", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "设置"), .geometry = {75, 360, 855, 375}},
    {.name = "fhGPRSaddr", .kind = TextBox, .parent = "Frame5", .geometry = {1035, 360, 855, 375},
     .align = Centre},
    {.name = "Command20", .kind = Button, .parent = "Frame5", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取"), .geometry = {1935, 360, 855, 375}},
    {.name = "Frame7", .kind = Frame, .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "波特率"), .geometry = {3240, 6615, 3135, 855}, .fontPoints = 10.5},
    {.name = "Command6", .kind = Button, .parent = "Frame7", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "设置"), .geometry = {120, 360, 735, 375}},
    {.name = "bt", .kind = DropDownList, .parent = "Frame7", .geometry = {960, 360, 1215, 330}, .fontPoints = 10.5,
     .toolTip = QT_TRANSLATE_NOOP("mv61q::frmMain", "不支持43000"), .entries = ModuleBauds},
    {.name = "Command7", .kind = Button, .parent = "Frame7", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取"), .geometry = {2280, 360, 735, 375}},
    {.name = "Frame6", .kind = Frame, .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "模块温度"), .geometry = {6435, 6615, 3375, 855}, .fontPoints = 10.5},
    {.name = "NtcTemp", .kind = TextBox, .parent = "Frame6", .geometry = {240, 360, 2055, 375}, .align = Centre},
    {.name = "Command25", .kind = Button, .parent = "Frame6", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取"), .geometry = {2400, 360, 855, 375}},

    // Module settings, second row.
    {.name = "Frame11", .kind = Frame, .text = "ID", .geometry = {240, 7560, 2895, 810}, .fontPoints = 10.5},
    {.name = "random_ID", .kind = TextBox, .parent = "Frame11", .geometry = {105, 315, 1695, 375},
     .align = Centre, .toolTip = QT_TRANSLATE_NOOP("mv61q::frmMain", "随机ID，会重复")},
    {.name = "Command58", .kind = Button, .parent = "Frame11", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取"), .geometry = {1920, 315, 855, 375}},
    {.name = "Frame24", .kind = Frame, .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "停止位"), .geometry = {3240, 7560, 3135, 855}, .fontPoints = 10.5},
    {.name = "Command64", .kind = Button, .parent = "Frame24", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "设置"), .geometry = {120, 360, 735, 375}},
    {.name = "usart_stop", .kind = DropDownList, .parent = "Frame24", .geometry = {960, 360, 1215, 330},
     .fontPoints = 10.5, .toolTip = QT_TRANSLATE_NOOP("mv61q::frmMain", "PC端不支持1.5，可使用2.0停止位测试"), .entries = ModuleStopBits},
    {.name = "Command65", .kind = Button, .parent = "Frame24", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取"), .geometry = {2280, 360, 735, 375}},
    {.name = "Frame23", .kind = Frame, .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "校验"), .geometry = {6480, 7560, 3375, 795}, .fontPoints = 10.5},
    {.name = "Command60", .kind = Button, .parent = "Frame23", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "设置"), .geometry = {120, 240, 735, 375}},
    {.name = "usart_PS", .kind = DropDownList, .parent = "Frame23", .geometry = {960, 240, 1455, 330},
     .fontPoints = 10.5, .entries = ModuleParities},
    {.name = "Command57", .kind = Button, .parent = "Frame23", .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "读取"), .geometry = {2520, 240, 735, 375}},

    // Monitor.
    {.name = "Command23", .kind = Button, .text = "CLR", .geometry = {8880, 8400, 825, 330}},
    {.name = "txtMonitor", .kind = MultiLineText,
     .text = QT_TRANSLATE_NOOP("mv61q::frmMain", "本软件不支持43000波特率\r\n8种热电偶类型可选择，\r\n正负温测量，温度精确到一位小数点\r\n"),
     .geometry = {225, 8520, 9810, 1605}, .fontPoints = 9},
};
// clang-format on

constexpr WindowSpec Window{
    .caption = QT_TRANSLATE_NOOP("mv61q::frmMain", "MV61Q 热电偶型 调试软件 "), // the trailing blank belongs to the caption
    .clientWidthTwips = 10275,
    .clientHeightTwips = 10395,
    .fontPoints = 14.25,
};

} // namespace

// The reference is to a constant with static storage and stays valid for the whole run. The sizes
// are in twips, 1440 to the inch: at 96 dots per inch 15 twips make one pixel, and 10275 by 10395
// becomes 685 by 693. The blank at the end of the caption is part of the source text, so a
// translation entry without it would not be found.
const WindowSpec& MainWindowSpec() {
    return Window;
}

// Gives the rows in the order they are written. Each frame stands before the controls that name it
// as parent, so one pass from the front meets every parent first; a new row should keep to this.
// Geometry is left, top, width and height, counted from the parent's corner where there is one:
// Slaveaddr at 105, 315 in Frame15 at 6120, 960 lies at about 6225, 1275 in the window. Names must
// be unique and must cover what the window looks up: ConnectControls ends the program with qFatal
// when a button of the command table has no row.
std::span<const ControlRow> MainWindowLayout() {
    // The span takes its length from the array, so an added row needs no count to be updated, and
    // nothing is copied. Some list positions outlive the run: the port panel's baud choice is
    // stored as its index, where 5 stands for "9600". An entry put in before it would make a
    // stored 5 select another rate.
    return Layout;
}

} // namespace mv61q
