// main() of the simulator's line tests: a Qt core application (Qt Serial Port needs one) and a throw-away
// settings home, set before Qt reads any setting.

#include "line_test_support.h"
#include "settings_store.h"

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    using mv61q::sim::test::TestDirectory;
    // Before Qt reads any setting: pins land in the throw-away folder, for us and for the simulators we
    // start.
    setenv("XDG_CONFIG_HOME", TestDirectory().c_str(), 1);
    QCoreApplication app(argc, argv);
    mv61q::SetSettingsAppName(QStringLiteral("mv61q")); // the tool's store, where the simulators pin
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    mv61q::sim::test::RemoveTestDirectory();
    return result;
}
