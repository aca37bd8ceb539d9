#pragma once

// SIGINT and SIGTERM as a Qt signal, so that long commands (watch, scan) end cleanly from the event loop:
// rows flushed, ports closed.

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
