// The Windows forms of what the tool does differently there, run as a Windows program (under Wine here):
// ports numbered by the names the system lists and opened by them, a port another program holds, the
// settings store's place, and the shell's open of the manual (Ctrl-C under Wine: windows/proof/).

#include "open_failure.h"
#include "qt_serial_library.h"
#include "settings_store.h"
#include "shell_open.h"
#include "test_environment.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace mv61q {
namespace {

// The window and mv61q-cli number exactly what Windows lists; a pin in the settings names nothing here.
TEST(WindowsPorts, NumbersAreTheSystemsComNumbers) {
    OpenSettings()->setValue(QStringLiteral("Ports/COM5"), QStringLiteral("COM3"));
    QtSerialLibrary library([] { return QStringList{"COM3", "COM12", "LPT1"}; });
    library.RememberPortNumbers();
    EXPECT_EQ(library.PortPath(3), "COM3");
    EXPECT_EQ(library.PortPath(12), "COM12");
    EXPECT_EQ(library.PortPath(5), "");
    EXPECT_EQ(library.PortPath(1), "");
    OpenSettings()->remove(QStringLiteral("Ports"));
}

// A port that Windows lists but that is gone when it is opened (an adapter pulled meanwhile): the open
// fails with the reason the window and mv61q-cli show for a device that is not there.
TEST(WindowsPorts, APortGoneSinceItWasListedIsReportedAsNoSuchDevice) {
    QtSerialLibrary library([] { return QStringList{"COM77"}; });
    library.RememberPortNumbers();
    EXPECT_EQ(library.sio_open(77), sio::OpenFailed);
    OpenFailure failure;
    ASSERT_TRUE(library.LastFailure(77, failure));
    EXPECT_EQ(failure.kind, OpenFailureKind::NoSuchDevice) << failure.systemMessage.toStdString();
    EXPECT_EQ(DescribeOpenFailure(failure), "COM77: no such device (is the adapter plugged in?)");
}

// Windows refuses a second program with "access denied": the port is in use, and the message says that
// Windows itself keeps it to one program (no lock file or group to name).
TEST(WindowsPorts, AccessDeniedIsAPortInUse) {
    const OpenFailure failure = ExplainOpenError(QStringLiteral("COM3"), QSerialPort::PermissionError,
                                                 QStringLiteral("Access is denied."));
    EXPECT_EQ(failure.kind, OpenFailureKind::Busy);
    EXPECT_EQ(DescribeOpenFailure(failure),
              "COM3 is in use by another program (Windows lets one program at a time open a port)");
    EXPECT_EQ(LockFilePath(QStringLiteral("COM3")), "");
}

// The tool's settings live in the user's registry, under the tool's name.
TEST(WindowsSettings, AreTheUsersRegistryKeyOfTheTool) {
    SetSettingsFolder({});
    const auto settings = OpenSettings();
    EXPECT_EQ(settings->format(), QSettings::NativeFormat);
    EXPECT_EQ(settings->fileName(), "\\HKEY_CURRENT_USER\\Software\\mv61q\\mv61q");
    SetSettingsFolder(testing::UseTemporaryConfigHome());
    EXPECT_EQ(OpenSettings()->format(), QSettings::IniFormat);
}

// Ctrl-C and Ctrl-Break in the console end a long command (watch, scan) through the event loop.

// The splash window's link is blank: nothing is handed to the shell.
TEST(WindowsShell, BlankTextOpensNothing) {
    for (const QString& text : {QString(), QString(14, u' '), QStringLiteral(" \t ")})
        EXPECT_FALSE(ShellOpen(text, QString(), ShowNoActivate));
}

} // namespace
} // namespace mv61q
