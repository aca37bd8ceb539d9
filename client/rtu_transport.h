#pragma once

// Modbus RTU over a byte stream (a serial port, or a raw TCP connection to a serial device server).
// Answers are framed by their expected length (protocol's AnswerFramer) and checked by their CRC, not
// by waiting for silence. Before each request whatever arrived since is discarded; bytes ahead of the
// answer (garbage, a frame of another station) are skipped.
// A request that timed out may still be answered, however late, and such an answer would pass for the
// answer to a later request of the same shape: such a request goes out only after a check
// (late_answers.h) has been answered; a late answer that came first was skipped as not fitting the check.

#include "framing.h"
#include "late_answers.h"
#include "transport.h"

#include <QDeadlineTimer>
#include <QTimer>

#include <optional>
#include <vector>

class QIODevice;

namespace mv61q::client {

class RtuTransport : public Transport {
    Q_OBJECT

public:
    // At most this many received bytes are kept per exchange for error messages.
    static constexpr std::size_t KeptBytes = 64;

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
    // Forgets the exchange under way and any settle period (on close or loss).
    void ResetExchange();

    void Start(const Job& job) override;
    void Abandon() override { ResetExchange(); }

private:
    enum class Phase { Idle, Checking, Waiting };
    void Transmit(const Request& request, Phase phase);
    void OnTimer();
    // The time-out has passed with no answer: the exchange fails.
    void GiveUp();

    QIODevice* m_device = nullptr;
    QTimer m_timer;
    QDeadlineTimer m_deadline; // the time-out, also judged while bytes keep coming
    Phase m_phase = Phase::Idle;
    std::optional<Request> m_request;
    milliseconds m_timeout{0};
    std::optional<AnswerFramer> m_framer;
    Bytes m_received;
    // The requests that timed out and whose answers may still come; the check under way.
    LateAnswers m_late;
    std::optional<Request> m_check;
};

} // namespace mv61q::client
