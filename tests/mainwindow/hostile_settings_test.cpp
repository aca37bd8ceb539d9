// The port list and Open against a settings file that a user (or a broken program) filled with
// garbage: on the real serial layer, with pseudo-terminals standing for the system's serial port and
// for a pinned device. What is listed, and what a press of Open opens.

#include "codec.h"
#include "pty_pair.h"
#include "qt_print.h"
#include "settings_store.h"
#include "test_environment.h"
#include "test_window.h"
#include "tick_clock.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace mv61q::testing {
namespace {

// The serial devices the system lists, for the windows of this file.
QStringList g_systemPorts;

class ListedLibrary : public QtSerialLibrary {
public:
    ListedLibrary() : QtSerialLibrary([] { return g_systemPorts; }) {}
};
using ListedWindow = WindowOn<ListedLibrary, SteadyTickClock>;

// The device files this process holds open.
QStringList OpenDevices() {
    QStringList devices;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
        const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
        if (target.startsWith(QLatin1String("/dev/")))
            devices << target;
    }
    devices.sort();
    return devices;
}

QStringList Entries(const QComboBox& list) {
    QStringList entries;
    for (int i = 0; i < list.count(); ++i)
        entries << list.itemText(i);
    return entries;
}

class HostileSettings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(listed.Ok() && pinned->Ok());
        g_systemPorts = {listed.SlavePath()};
        m_file = OpenSettings()->fileName();
        QFile saved(m_file);
        if (saved.open(QIODevice::ReadOnly))
            m_saved = saved.readAll();
    }
    void TearDown() override {
        if (window)
            window->close();
        window.reset();
        QFile file(m_file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(m_saved);
    }

    void WriteSettings(const QByteArray& text) {
        QDir().mkpath(QFileInfo(m_file).path());
        QFile file(m_file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    void Load() {
        window = std::make_unique<ListedWindow>();
        window->show();
    }
    QComboBox& Ports() const { return *window->control<QComboBox>("ComboPort"); }

    // Opens the entry at 9600 and presses 读取CH1: true when the port opened. The request reaches
    // the device the entry stands for.
    bool OpenAndRead(const QString& entry) {
        Ports().setCurrentIndex(Ports().findText(entry));
        auto* rates = window->control<QComboBox>("Combt");
        rates->setCurrentIndex(rates->findText("9600"));
        window->control<QPushButton>("cmdOpenPort")->click();
        if (!PortObject(*window).PortOpen())
            return false;
        window->control<QLineEdit>("Slaveaddr")->setText("1");
        window->control<QPushButton>("Command8")->click();
        return true;
    }
    void Close() { window->control<QPushButton>("cmdClosePort")->click(); }

    PtyPair listed;
    std::optional<PtyPair> pinned{std::in_place};
    std::unique_ptr<ListedWindow> window;

private:
    QString m_file;
    QByteArray m_saved;
};

const Bytes ReadChannel1 = {0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x04, 0x02};

// Garbage, huge values, pins to terminals that are no serial lines, to a directory, and to numbers
// outside 1..100: only the system's serial port and the one good pin are listed, nothing else is
// opened, and each entry opens its own device.
TEST_F(HostileSettings, OnlySerialLinesArePinnedListedAndOpened) {
    QTemporaryDir dir;
    const QByteArray slaveListed = listed.SlavePath().toUtf8();
    const QByteArray slavePinned = pinned->SlavePath().toUtf8();
    WriteSettings("[Config]\n"
                  "ComPort=99999999999999999999\n"
                  "Baudrate=-7\n"
                  "[Ports]\n"
                  "this line has no equals sign\n"
                  "=no key\n"
                  "COM0=" + slavePinned + "\n"
                  "COM101=" + slaveListed + "\n"
                  "COM999999=" + slaveListed + "\n"
                  "COM99999999999999999999=" + slaveListed + "\n"
                  "COM2=/dev/console\n"
                  "COM3=/dev/ptmx\n"
                  "COM4=" + dir.path().toUtf8() + "\n"
                  "COM5=/dev/" + QByteArray(1 << 20, 'x') + "\n"
                  "COM6=/dev/tty\n"
                  "COM8=/dev/tty1\n"
                  "COM7=" + slavePinned + "\n"
                  "COMx=" + slavePinned + "\n");
    const QStringList devicesBefore = OpenDevices();
    Load();

    // The pins above 100 hide nothing: the system's port keeps number 1.
    EXPECT_EQ(Entries(Ports()), QStringList({"COM1", "COM7"}));
    EXPECT_EQ(Ports().currentIndex(), -1) << "the stored position names no entry";
    EXPECT_EQ(window->control<QComboBox>("Combt")->currentText(), "300");
    EXPECT_TRUE(window->messages.shown.empty());
    EXPECT_EQ(OpenDevices(), devicesBefore) << "probing left nothing open";

    ASSERT_TRUE(OpenAndRead("COM1"));
    EXPECT_EQ(listed.Receive(ReadChannel1.size(), 5000), ReadChannel1);
    Close();
    ASSERT_TRUE(OpenAndRead("COM7"));
    EXPECT_EQ(pinned->Receive(ReadChannel1.size(), 5000), ReadChannel1);
    EXPECT_TRUE(listed.ReceiveAvailable().empty());
    Close();
    EXPECT_EQ(OpenDevices(), devicesBefore);
}

// The pinned device goes away while the tool runs (a simulated module that stops takes its pin with
// it): Open with its entry chosen opens nothing, although its number would now name another device,
// and the panel stays closed.
TEST_F(HostileSettings, OpenOpensOnlyTheDeviceTheEntryStoodFor) {
    PinPort(1, pinned->SlavePath());
    Load();
    ASSERT_EQ(Entries(Ports()), QStringList({"COM1", "COM2"}));
    UnpinPort(1);
    pinned.reset();

    const QStringList devicesBefore = OpenDevices();
    EXPECT_FALSE(OpenAndRead("COM1"));
    EXPECT_TRUE(window->control<QPushButton>("cmdOpenPort")->isEnabled());
    EXPECT_FALSE(window->control<QPushButton>("cmdClosePort")->isEnabled());
    EXPECT_EQ(OpenDevices(), devicesBefore) << "nothing was opened";
    EXPECT_TRUE(listed.ReceiveAvailable().empty());

    ASSERT_TRUE(OpenAndRead("COM2"));
    EXPECT_EQ(listed.Receive(ReadChannel1.size(), 5000), ReadChannel1);
    Close();
}

} // namespace
} // namespace mv61q::testing
