#pragma once

// Modbus RTU over a byte stream (a serial port, or a raw TCP connection to a serial device server).
// Answers are framed by their expected length (protocol's AnswerFramer) and checked by their CRC, not
// by waiting for silence. Before each request whatever arrived since is discarded; bytes ahead of the
// answer (garbage, a frame of another station) are skipped. After a time-out the line settles: a
// request that could take the late answer for its own (same station and function, other registers)
// waits that long first, so a late answer is dropped and never read as the next request's answer.

#include "framing.h"
#include "transport.h"

#include <QElapsedTimer>
#include <QTimer>

#include <optional>

class QIODevice;

namespace mv61q::client {

class RtuTransport : public Transport {
    Q_OBJECT

public:
    // At most this many received bytes are kept per exchange for error messages.
    static constexpr std::size_t KeptBytes = 64;

    // True when a late answer to `timedOut` could be taken for the answer to `next`.
    static bool Mistakable(const Request& timedOut, const Request& next);

protected:
    RtuTransport(Endpoint endpoint, LineCodes line, QObject* parent);

    // The device the frames go over; readyRead is connected here. Null detaches.
    void Attach(QIODevice* device);
    QIODevice* device() const { return m_device; }
    // Drops what arrived before a request (the serial port also clears the driver's buffer).
    virtual void DiscardInput();
    // Forgets the exchange under way and any settle period (on close or loss).
    void ResetExchange();

    void Start(const Job& job) override;
    void Abandon() override { ResetExchange(); }

private:
    enum class Phase { Idle, Settling, Waiting };
    void Transmit();
    void OnReadyRead();
    void OnTimer();

    QIODevice* m_device = nullptr;
    QTimer m_timer;
    Phase m_phase = Phase::Idle;
    std::optional<Request> m_request;
    milliseconds m_timeout{0};
    std::optional<AnswerFramer> m_framer;
    Bytes m_received;
    // The last request that timed out, and since when the line settles.
    std::optional<Request> m_timedOut;
    milliseconds m_settle{0};
    QElapsedTimer m_sinceTimeout;
};

} // namespace mv61q::client
