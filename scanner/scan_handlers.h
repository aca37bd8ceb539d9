#pragma once

// The main window's side of a port scan: the click of the hidden button Command1, which starts a
// fresh scanner on the window's port object and Timer1, and the window's handlers of the scanner's
// four events, which log every try in the monitor pane and, after an answer, select the port and the
// rate that answered in the port panel.

#include "bytes.h"

#include <QString>

#include <cstdint>

namespace mv61q {

class frmMain;

// The probe: station 0 (every module answers), function 03, registers 0 to 4.
inline constexpr char ProbeCommand[] = "00 03 00 00 00 05";

// The monitor entries of the scan (AppendMonitor adds the line break that ends each).
QString StartDetectEntry(std::int32_t port, std::int32_t rate);
QString EndDetectEntry(std::int32_t port, std::int32_t rate, bool isOK);
QString RecvDataEntry(const Bytes& received);
QString AllOKEntry();

// Click of Command1: clears the boxes the scan's answer used to fill, disables Command1, sets the
// request kind of a scan, replaces the window's scanner with a new one bound to the window's port
// object and Timer1, and starts it. Does nothing before the window has loaded.
void Command1_Click(frmMain& window);

} // namespace mv61q
