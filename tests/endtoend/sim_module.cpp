/*
 * Runs the simulator as a child process and gives out its device path once the settings store
 * shows the expected pin. The constructor does the waiting: it reads the path from standard
 * output, then polls the settings. A failed step leaves the path empty, so callers check it first.
 * Standard error goes to a file in the object's own directory, which Log reads whole on each call.
 */
#include "sim_module.h"

#include "settings_store.h"
#include "test_environment.h"

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <iostream>

namespace mv61q::testing {

namespace {

// Generous: the machine may be busy with other builds.
constexpr int StartMs = 60000;

} // namespace

SimModule::SimModule(int pin, const QStringList& options) {
    m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("sim.log")));
    m_process.start(QStringLiteral(MV61Q_SIM_EXECUTABLE),
                    QStringList{"--pin", QString::number(pin), "--exit-with-parent"} + options);
    if (!m_process.waitForStarted(StartMs))
        return;
    // Ends with a whole line, or when output stops coming for StartMs or the process ends; the
    // path may then be empty and is not accepted.
    while (!m_process.canReadLine() && m_process.waitForReadyRead(StartMs)) {
    }
    const QString path = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    const QString key = QStringLiteral("Ports/COM%1").arg(pin);
    // With --link the pin names the link, as a /dev/serial/by-id name does.
    const qsizetype link = options.indexOf(QStringLiteral("--link"));
    const QString pinned = link >= 0 && link + 1 < options.size() ? options[link + 1] : path;
    if (!path.isEmpty() &&
        RunEventsUntil([&] { return OpenSettings()->value(key).toString() == pinned; }, StartMs))
        m_devicePath = path;
}

SimModule::~SimModule() {
    Stop();
    // Stop comes first, so the printed log includes what the module wrote while ending.
    if (::testing::Test::HasFailure())
        std::cerr << "--- mv61q-sim log ---\n" << Log().toStdString() << "---\n";
}

QString SimModule::Log() const {
    QFile file(m_dir.filePath(QStringLiteral("sim.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void SimModule::Control(const QString& line) {
    m_process.write((line + QLatin1Char('\n')).toUtf8());
    m_process.waitForBytesWritten(StartMs);
}

bool SimModule::Stop() {
    if (m_process.state() == QProcess::NotRunning)
        return true;
    m_process.terminate();
    if (m_process.waitForFinished(StartMs))
        return true;
    m_process.kill();
    return m_process.waitForFinished(StartMs);
}

} // namespace mv61q::testing
