// Entry of the end-to-end tests: settings (and the simulator's port pins) in a throw-away XDG config
// home, an offscreen QApplication, then every test.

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
