#pragma once

// SIGINT, SIGTERM (stop) and SIGHUP (reload) as Qt signals, so that they are handled from the event
// loop between polls, never in the middle of one.

#include <QObject>

class QSocketNotifier;

namespace mv61q::gateway {

class ProcessSignals : public QObject {
    Q_OBJECT

public:
    explicit ProcessSignals(QObject* parent = nullptr);
    ~ProcessSignals() override;

signals:
    void stopRequested();
    void reloadRequested();

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace mv61q::gateway
