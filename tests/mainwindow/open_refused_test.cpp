// Open refused on the real serial layer, with a pseudo-terminal pinned as the port: the window's one
// message names the reason the serial layer found. The device is listed while it is free; then it is
// locked by another program, taken away, or closed to the user, and Open is pressed.
//
// Permission: root opens any device whatever its mode, and a pseudo-terminal whose mode changes after
// the list was made counts as another device (its change time is part of its identity). So the case
// runs in a child copy of this program: the device is given to root and the group dialout with mode
// 0660, as udev gives a USB adapter; the child lists it while it is root, then becomes the user nobody
// (not in dialout) for good and presses Open, as a technician outside dialout would. The tests must
// run as root for this case (the test command does); otherwise it is skipped.

#include "pty_pair.h"
#include "qt_print.h"
#include "settings_store.h"
#include "test_environment.h"
#include "test_window.h"
#include "tick_clock.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSysInfo>

#include <cstdio>

#include <gtest/gtest.h>

#include <grp.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace mv61q::testing {
namespace {

constexpr int PinnedNumber = 5;
const char* const DeniedDeviceVariable = "MV61Q_TEST_DENIED_DEVICE";

// Only the pinned pseudo-terminals: the machine's own serial ports stay out of these tests.
class PinsOnlyLibrary : public QtSerialLibrary {
public:
    PinsOnlyLibrary() : QtSerialLibrary([] { return QStringList(); }) {}
};
using PinsOnlyWindow = WindowOn<PinsOnlyLibrary, SteadyTickClock>;

class OpenRefused : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty->Ok()); }
    void TearDown() override {
        if (window)
            window->close();
        window.reset();
        UnpinPort(PinnedNumber);
    }

    // A window that lists the device (by default the pseudo-terminal) as COM5, chosen.
    void Load(const QString& device = {}) {
        PinPort(PinnedNumber, device.isEmpty() ? pty->SlavePath() : device);
        window = std::make_unique<PinsOnlyWindow>();
        window->show();
        auto* ports = window->control<QComboBox>("ComboPort");
        ASSERT_EQ(ports->count(), 1);
        ports->setCurrentIndex(0);
    }
    // Presses Open at `baud`; the one message it showed (empty when none or more).
    QString PressOpen(const QString& baud = QStringLiteral("9600")) {
        auto* rates = window->control<QComboBox>("Combt");
        rates->setCurrentIndex(rates->findText(baud));
        window->control<QPushButton>("cmdOpenPort")->click();
        EXPECT_FALSE(PortObject(*window).PortOpen());
        EXPECT_EQ(window->messages.shown.size(), 1u);
        return window->messages.shown.size() == 1 ? window->messages.shown[0].text : QString();
    }
    void ExpectPieces(const QString& message, const QStringList& pieces) {
        for (const QString& piece : pieces)
            EXPECT_TRUE(message.contains(piece)) << message.toStdString() << "\nlacks: " << piece.toStdString();
    }
    std::optional<PtyPair> pty{std::in_place};
    std::unique_ptr<PinsOnlyWindow> window;
};

TEST_F(OpenRefused, ARateWithoutACodeIsNamed) {
    Load();
    ExpectPieces(PressOpen(QStringLiteral("56000")), {"无法设置波特率 56000"});
}

// The pinned device went away after the list was made (an adapter pulled, a simulated module stopped).
TEST_F(OpenRefused, ADeviceThatWentAwayIsNamed) {
    Load();
    const QString path = pty->SlavePath();
    pty.reset();
    ExpectPieces(PressOpen(), {QStringLiteral("串口 COM5 (%1) 已不存在").arg(path)});
}

// Another program holds the device by its lock file: the message names the program and its process.
TEST_F(OpenRefused, APortLockedByAnotherProgramNamesIt) {
    Load();
    QProcess holder;
    holder.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(holder.waitForStarted(30000));
    const qint64 holderPid = holder.processId();
    const QString name = QStringLiteral("LCK..") + pty->SlavePath().mid(5).replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString directory = QFileInfo(QStringLiteral("/var/lock")).isWritable() ? QStringLiteral("/var/lock")
                                                                                  : QDir::tempPath();
    QFile lock(QDir(directory).filePath(name));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate)) << lock.fileName().toStdString();
    // The lock file's format: process, program, host.
    lock.write(QByteArray::number(holderPid) + "\nsleep\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    const QString message = PressOpen();
    lock.remove();
    holder.kill();
    holder.waitForFinished(30000);
    ExpectPieces(message, {QStringLiteral("串口 COM5 (%1) 正被其他程序占用").arg(pty->SlavePath()),
                           QStringLiteral("sleep (进程 %1)").arg(holderPid)});
}

TEST_F(OpenRefused, PermissionDeniedNamesTheGroupAndTheCommand) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the child lists the device as root, then becomes nobody";
    const group* dialout = ::getgrnam("dialout");
    ASSERT_NE(dialout, nullptr) << "no group dialout";
    const QByteArray device = QFile::encodeName(pty->SlavePath());
    ASSERT_EQ(::chown(device.constData(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(::chmod(device.constData(), 0660), 0);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(DeniedDeviceVariable), pty->SlavePath());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=OpenRefused.PermissionDeniedAsChild")});
    ASSERT_TRUE(child.waitForStarted(30000));
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    // The child, no longer root, cannot remove its settings folder: done here.
    static const QRegularExpression home(QStringLiteral("settings folder: (\\S+)"));
    if (const QRegularExpressionMatch found = home.match(output);
        found.hasMatch() && found.captured(1).startsWith(QDir::tempPath()))
        QDir(found.captured(1)).removeRecursively();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[       OK ] OpenRefused.PermissionDeniedAsChild")))
        << output.toStdString();
}

// The child of the test above; skipped when run on its own.
TEST_F(OpenRefused, PermissionDeniedAsChild) {
    const QString device = qEnvironmentVariable(DeniedDeviceVariable);
    if (device.isEmpty() || ::geteuid() != 0)
        GTEST_SKIP() << "runs only as the child of PermissionDeniedNamesTheGroupAndTheCommand";
    std::printf("settings folder: %s\n", qPrintable(qEnvironmentVariable("XDG_CONFIG_HOME")));
    std::fflush(stdout);
    Load(device); // listed while root
    // For good, as the user nobody without any supplementary group.
    ASSERT_EQ(::setgroups(0, nullptr), 0);
    ASSERT_EQ(::setresgid(65534, 65534, 65534), 0);
    ASSERT_EQ(::setresuid(65534, 65534, 65534), 0);
    ExpectPieces(PressOpen(), {QStringLiteral("没有权限打开串口 COM5 (%1)").arg(device), "用户组 dialout",
                               "sudo usermod -aG dialout $USER", "注销并重新登录"});
}

} // namespace
} // namespace mv61q::testing
