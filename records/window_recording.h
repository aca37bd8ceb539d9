#pragma once

// The window's records of its work on modules. From its making on, every transport the window makes
// (the calibration dialog, profile save and apply, the live monitor, the bus scan: all through
// client::MakeTransport) reports its writes and the modules it sees; and the window hands in every
// request of its own device buttons as it ends (PanelRequestEnded), so that the panel's writes, and the
// reads that settle them, are recorded too. Recording never waits (a Recorder's thread and local
// queue); a database that cannot be written is told once on standard error. A child of the window: it
// ends with it.

#include "line_codes.h"
#include "line_sequencer.h"

#include <QObject>
#include <QString>

#include <memory>

namespace mv61q::records {

class ExchangeLog;
class Recorder;

class WindowRecording : public QObject {
    Q_OBJECT

public:
    explicit WindowRecording(QObject* parent = nullptr);
    ~WindowRecording() override;

    // One request of the window's own buttons has ended (answered, refused, no answer, or dropped
    // with the port), sent on `port` ("COM3") at `line`.
    void PanelRequestEnded(const QString& port, const LineCodes& line, const LineAction& ending);

private:
    std::unique_ptr<Recorder> m_recorder;
    std::shared_ptr<ExchangeLog> m_log;      // the extras' transports
    std::shared_ptr<ExchangeLog> m_panelLog; // the window's own buttons
};

} // namespace mv61q::records
