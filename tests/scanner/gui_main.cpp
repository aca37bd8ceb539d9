// Entry of the scanner's window tests: settings (and the simulated module's port pins) in a
// throw-away XDG config home, an offscreen QApplication, then every test.

#include "test_environment.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    mv61q::testing::UseTemporaryConfigHome();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
