#pragma once

// The main window as the program shows it: the extras (live monitor, bus scan, profiles, calibration,
// About, the window's own port and rate scan) in its context menu, working on its port panel through
// the port arbiter, and closed when the window closes.

namespace mv61q {

class frmMain;
class MessagePresenter;

// The menu becomes the window's; `messages` must outlive the window.
void AttachExtras(frmMain& window, MessagePresenter& messages);

} // namespace mv61q
