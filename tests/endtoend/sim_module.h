#pragma once

// The simulated module as a child process on a pseudo-terminal, pinned as port COM<pin> in the
// settings store of this test process (XDG_CONFIG_HOME is inherited).

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace mv61q::testing {

class SimModule {
public:
    // Starts mv61q-sim --pin <pin> with `options` and waits until its device (or its --link) is pinned.
    SimModule(int pin, const QStringList& options);
    ~SimModule();
    SimModule(const SimModule&) = delete;
    SimModule& operator=(const SimModule&) = delete;

    // Empty unless the module is up and pinned; then the path of its device.
    const QString& devicePath() const { return m_devicePath; }
    // What it logged so far: every frame it received and sent, one line each.
    QString Log() const;
    // A line on its standard input (a module started with --control takes commands there).
    void Control(const QString& line);
    // Ends it (SIGTERM), which closes its side of the line; true when it ended.
    bool Stop();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_devicePath;
};

} // namespace mv61q::testing
