#include "module1.h"

#include "frm_main.h"
#include "message_presenter.h"
#include "qt_serial_library.h"
#include "tick_clock.h"
#include "window_extras.h"

namespace mv61q {

namespace {

// What the main window runs on in the program: the serial ports of the system, its monotonic clock
// and real message boxes.
struct ProgramServices {
    QtSerialLibrary library;
    SteadyTickClock clock;
    QtMessagePresenter messages;
};

} // namespace

QWidget* ShowMainWindow() {
    auto* services = new ProgramServices;
    auto* window = new frmMain(services->library, services->clock, services->messages);
    AttachExtras(*window, services->messages);
    // The window's own members (the port object among them) are gone before QObject announces its
    // destruction, so the services outlive everything that uses them.
    QObject::connect(window, &QObject::destroyed, [services] { delete services; });
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
}

frmSplash* Main(MainWindowFactory showMainWindow) {
    auto* splash = new frmSplash(std::move(showMainWindow));
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->setSplashTimerOn(true);
    splash->show();
    return splash;
}

} // namespace mv61q
