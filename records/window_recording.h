#pragma once

// The window's records of its work on modules: from its making on, every transport the window makes
// (the calibration dialog, profile save and apply, the live monitor, the bus scan: all through
// client::MakeTransport) reports its writes and the modules it sees to the records of the window's
// location. Recording never waits (a Recorder's thread and local queue); a database that cannot be
// written is told once on standard error. A child of the window: it ends with it.

#include <QObject>

#include <memory>

namespace mv61q::records {

class ExchangeLog;
class Recorder;

class WindowRecording : public QObject {
    Q_OBJECT

public:
    explicit WindowRecording(QObject* parent = nullptr);
    ~WindowRecording() override;

private:
    std::unique_ptr<Recorder> m_recorder;
    std::shared_ptr<ExchangeLog> m_log;
};

} // namespace mv61q::records
