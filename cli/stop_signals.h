#pragma once

// SIGINT and SIGTERM (on Windows: Ctrl-C, Ctrl-Break and the console being closed) as a Qt signal, so
// that long commands (watch, scan) end cleanly from the event loop: rows flushed, ports closed. One
// object at a time listens.

#include <QObject>

class QSocketNotifier;

namespace mv61q::cli {

class StopSignals : public QObject {
    Q_OBJECT

public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

signals:
    void stopRequested();

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace mv61q::cli
