#pragma once

// Start of the program: the splash window first, the main window from the splash.

#include "frm_splash.h"

namespace mv61q {

// Creates the program's main window, a frmMain that deletes itself when closed, and shows it.
QWidget* ShowMainWindow();

// Shows the splash window with its timer switched on and returns at once; the event loop does the
// rest. The splash deletes itself when it closes. Returned for tests.
frmSplash* Main(MainWindowFactory showMainWindow = ShowMainWindow);

} // namespace mv61q
