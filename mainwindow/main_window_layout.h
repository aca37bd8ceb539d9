#pragma once

// The main window as data: one row per control, in visual order (top to bottom, left to right), which
// is also the order of the Tab key. frmMain walks these rows to build itself; nothing else in the
// program states where a control stands or what it shows at start. Free of widgets.

#include "twips.h"

#include <span>

namespace mv61q {

enum class ControlKind {
    Frame,         // captioned group box holding other controls
    Label,         //
    TextBox,       // single line
    MultiLineText, // several lines, vertical scroll bar, the user may type in it
    Button,        //
    DropDownList,  // text is one of the entries, or empty while nothing is selected
    EditableCombo, // entries, and the user may also type any text
};

enum class TextAlign { Left, Centre, Right };

inline constexpr int DefaultColour = -1;

struct ControlRow {
    const char* name = ""; // the control's objectName
    ControlKind kind = ControlKind::Label;
    const char* parent = nullptr; // objectName of the containing frame; nullptr: the window itself
    const char* text = "";        // caption or initial text, UTF-8
    TwipsRect geometry;           // relative to the container's top-left corner
    double fontPoints = 0;        // 0: no font of its own, the window's font
    bool bold = false;
    TextAlign align = TextAlign::Left;
    const char* toolTip = nullptr;
    std::span<const char* const> entries = {}; // list entries in order (lists only)
    bool hidden = false;
    int textColour = DefaultColour; // 0xRRGGBB, or DefaultColour
};

struct WindowSpec {
    const char* caption;
    int clientWidthTwips;
    int clientHeightTwips;
    double fontPoints; // the font of every control without one of its own
};

const WindowSpec& MainWindowSpec();
std::span<const ControlRow> MainWindowLayout();

} // namespace mv61q
