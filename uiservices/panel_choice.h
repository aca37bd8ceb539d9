#pragma once

// What the extras work on: the port, the line settings and the station chosen in the main window's
// port panel, checked before anything is opened or sent.

#include "line_codes.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace mv61q {

struct PanelChoice {
    QString port;             // as the panel lists it: "COM3"
    LineCodes line;           // the panel's rate, stop bits and parity as the module's codes
    std::uint8_t station = 0; // the panel's station address (0 reaches the one module on the line)
};

struct PanelChoiceResult {
    std::optional<PanelChoice> choice;
    QString error; // why not, for a message
};

// From the panel's texts: port ("COM3"), rate ("9600"), stop bits ("1", "2"), parity ("None", "Odd",
// "Even") and station (0..247, decimal).
PanelChoiceResult ParsePanelChoice(const QString& port, const QString& rate, const QString& stopBits,
                                   const QString& parity, const QString& station);

} // namespace mv61q
