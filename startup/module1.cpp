#include "module1.h"

#include "mainwindow/frm_main.h"

namespace mv61q {

QWidget* ShowMainWindow() {
    auto* window = new frmMain;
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
