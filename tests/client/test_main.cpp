// main() of the client and command-line tests: a throw-away settings home (inherited by the simulated
// modules and command-line processes they start, so that pins never reach the real user's settings), a
// Qt core application, TCP links over QTcpSocket, then every test.

#include "line_test_support.h"
#include "qt_tcp_link.h"
#include "test_environment.h"

#include <QCoreApplication>

#include <filesystem>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    mv61q::testing::UseTemporaryConfigHome();
    QCoreApplication app(argc, argv);
    mv61q::tcplink::UseQtTcpLinks();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    mv61q::sim::test::RemoveTestDirectory();
    return result;
}
