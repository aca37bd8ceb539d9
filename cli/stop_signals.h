#pragma once

// SIGINT and SIGTERM (on Windows: Ctrl-C, Ctrl-Break and the console being closed) as a Qt signal, so
// that long commands (watch, scan) end cleanly from the event loop (rows flushed, ports closed) and writes
// stop at a write boundary, saying what was written. One object at a time listens.

#include <QObject>

class QSocketNotifier;

namespace mv61q::cli {

class StopSignals : public QObject {
    Q_OBJECT

public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

    // The exit status of a command that stopped because of the signal: 128 + its number (130 for
    // SIGINT, 143 for SIGTERM), as a shell reports a program the signal ended.
    int ExitCode() const { return 128 + m_signal; }
    bool Requested() const { return m_signal != 0; }

signals:
    void stopRequested();

private:
    QSocketNotifier* m_notifier = nullptr;
    int m_signal = 0; // the last one received
};

} // namespace mv61q::cli
