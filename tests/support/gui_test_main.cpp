// Entry of every GUI test program: settings (and any simulated module's port pins) in a throw-away
// XDG config home, never the user's; an offscreen QApplication; then every test.

#include "test_environment.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Never open windows on the user's display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    mv61q::testing::UseTemporaryConfigHome();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
