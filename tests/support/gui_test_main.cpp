// Entry of every GUI test program: settings (and any simulated module's port pins) in a throw-away
// XDG config home, never the user's; an offscreen QApplication; TCP links over QTcpSocket (the live
// monitor's and the dialogs' TCP endpoints); then every test.

#include "qt_tcp_link.h"
#include "test_environment.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Never open windows on the user's display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    mv61q::testing::UseTemporaryConfigHome();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    mv61q::tcplink::UseQtTcpLinks();
    return RUN_ALL_TESTS();
}
