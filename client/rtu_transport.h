#pragma once

// Modbus RTU over a byte stream (a serial port, or a raw TCP connection to a serial device server).
// Answers are framed by their expected length (protocol's AnswerFramer) and checked by their CRC, not
// by waiting for silence. Before each request whatever arrived since is discarded; bytes ahead of the
// answer (garbage, a frame of another station) are skipped.
// A request that timed out may still be answered, however late, and such an answer would pass for the
// answer to a later request of the same shape: such a request goes out only after a check
// (late_answers.h) has been answered; a late answer that came first was skipped as not fitting the check.
// Those rules live in the line sequencer (line_sequencer.h); the transport carries out what it says
// with its device and its timer.

#include "line_sequencer.h"
#include "transport.h"

#include <QElapsedTimer>
#include <QTimer>

#include <optional>

class QIODevice;

namespace mv61q::client {

class RtuTransport : public Transport {
    Q_OBJECT

protected:
    // Takes what the device has read and feeds the request waiting for an answer.
    void OnReadyRead();
    RtuTransport(Endpoint endpoint, LineCodes line, QObject* parent);

    // The device the frames go over; readyRead is connected here. Null detaches.
    void Attach(QIODevice* device);
    QIODevice* device() const { return m_device; }
    // Drops what arrived before a request (the serial port also clears the driver's buffer).
    virtual void DiscardInput();
    // Reads into the device what the system has already received (called before a time-out is taken).
    virtual void TakeArrived();
    // Forgets the exchange under way, the held requests and the late answers feared (on close or loss).
    void ResetExchange();

    void Start(const Job& job) override;
    void Abandon() override { ResetExchange(); }

private:
    void RunLine();
    // Carries out one action; false when the transport was destroyed meanwhile (a request's callback).
    bool Carry(const LineAction& action);
    void Write(const Request& request);
    void OnTimer();
    LineMs Now() const { return m_clock.elapsed(); }

    QIODevice* m_device = nullptr;
    QTimer m_timer;
    QElapsedTimer m_clock;
    LineSequencer m_line{LineRules{Framing::Length, 0, {}}};
    // Why the last write failed, for the request it fails.
    std::optional<ClientError> m_writeError;
};

} // namespace mv61q::client
