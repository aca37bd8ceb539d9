#pragma once

// Modbus RTU over a byte stream (a serial port, or a raw TCP connection to a serial device server).
// Answers are framed by their expected length (protocol's AnswerFramer) and checked by their CRC, not
// by waiting for silence. Before each request whatever arrived since is discarded; bytes ahead of the
// answer (garbage, a frame of another station) are skipped.
// A request that timed out may still be answered, however late; RTU frames carry no transaction
// number, so such an answer would pass for the answer to a later request of the same shape. A module
// answers in order, so once it has answered anything later, the old answer is known to be gone. Until
// then, a request that could take the late answer for its own (same station and function, other
// registers) is preceded by a check: a read of the station's settings whose answer has a length that
// neither the late answer nor the request's own can have. The request goes out only when the check's
// answer has come; the late answer, if it came first, was skipped as not fitting the check. The same
// request sent again is not checked (an answer to either is as good, unless a write went out between
// them), but the answer it takes may be the first copy's: then nothing asked after that copy is known
// to be answered yet.

#include "framing.h"
#include "transport.h"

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

    // True when a late answer to `timedOut` could be taken for the answer to `next`.
    static bool Mistakable(const Request& timedOut, const Request& next);
    // The check sent before `next` while the answers to `unanswered` may still come: a read of the
    // station's settings whose answer differs in length from theirs and from the answer to `next`.
    static Request CheckBefore(const Request& next, const std::vector<Request>& unanswered);

protected:
    // Takes what the device has read and feeds the request waiting for an answer.
    void OnReadyRead();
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
    enum class Phase { Idle, Checking, Waiting };
    // At most this many unanswered requests are remembered: a module holds only so many answers back,
    // and a dead one must not grow the list for hours.
    static constexpr std::size_t RememberedUnanswered = 32;
    void Transmit(const Request& request, Phase phase);
    void OnTimer();
    // The station answered `request`: what it had not answered before can no longer come. But when the
    // same request had gone unanswered before, the answer taken may have been the oldest copy's: only what
    // was asked before that copy is known to be gone; everything asked since stays remembered, this
    // request in the oldest copy's place (returns true).
    bool Answered(const Request& request, std::uint8_t station);

    QIODevice* m_device = nullptr;
    QTimer m_timer;
    Phase m_phase = Phase::Idle;
    std::optional<Request> m_request;
    milliseconds m_timeout{0};
    std::optional<AnswerFramer> m_framer;
    Bytes m_received;
    // A request that timed out and whose answer may still come. A read's answer tells the module's
    // state when it was read: once a write has gone out after it, it is no longer as good as the
    // answer to the same read sent again.
    struct Unanswered {
        Request request;
        bool writeSince = false;
    };
    std::vector<Request> UnansweredRequests() const;
    // Requests that timed out and whose answers may still come; the check under way.
    std::vector<Unanswered> m_unanswered;
    std::optional<Request> m_check;
};

} // namespace mv61q::client
