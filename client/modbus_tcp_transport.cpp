/*
 * Runs one request at a time over a TCP link and ends it with an answer or an error. Start makes
 * the connection again if an earlier exchange dropped it, Transmit sends the frame and arms the
 * time-out, and OnReadyRead or OnTimer brings the exchange to Finish. m_phase decides who may act:
 * bytes and timer shots outside Waiting change nothing. m_open is the caller's view and stays true
 * when FailAndDrop cuts the link, so a failed exchange alone is no loss.
 */
#include "modbus_tcp_transport.h"

#include "codec.h"

#include <QPointer>

#include <algorithm>

namespace mv61q::client {

ModbusTcpTransport::ModbusTcpTransport(Endpoint endpoint, LineCodes line, milliseconds connectTimeout,
                                       QObject* parent)
    : Transport(std::move(endpoint), line, parent),
      m_link(MakeTcpLink({.connected = [this] { m_connect.Finish({}); },
                          .failed =
                              [this](const QString& reason) {
                                  if (!m_connect.Pending())
                                      return;
                                  // Dropped before the failure is told, so that whoever hears of
                                  // it and connects again starts from an aborted link and an empty
                                  // reader.
                                  Drop();
                                  m_connect.Fail(reason);
                              },
                          .closed =
                              [this] {
                                  if (!m_open || m_dropping)
                                      return;
                                  // Cleared before the loss is reported, so that a listener asking
                                  // IsOpen() already gets false.
                                  m_open = false;
                                  Abandon();
                                  ReportLoss(MakeError(ErrorKind::PortLost,
                                                       QStringLiteral("the connection to %1 closed")
                                                           .arg(QString::fromStdString(this->endpoint().Text()))));
                              }},
                         m_noLink)),
      m_connect(*this, connectTimeout, [this] { Drop(); }) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ModbusTcpTransport::OnTimer);
    if (m_link)
        connect(&m_link->Stream(), &QIODevice::readyRead, this, &ModbusTcpTransport::OnReadyRead);
}

ModbusTcpTransport::~ModbusTcpTransport() {
    Abandon();
    m_link.reset(); // tells nothing more
}

void ModbusTcpTransport::Open(OpenDone done) {
    // True even while the link itself is down after a failed exchange; Start then makes the
    // connection when a request needs it.
    if (m_open)
        return OpenDoneLater(std::move(done));
    Connect([this, done = std::move(done)](const ClientError& error) {
        // Set before the callback runs, so that it can send requests at once.
        m_open = !error;
        done(error);
    });
}

void ModbusTcpTransport::Connect(OpenDone done) {
    Drop();
    m_connect.Begin(std::move(done), m_link.get(), m_noLink);
}

void ModbusTcpTransport::Drop() {
    // The flag stands only while Abort runs: a close told from inside it is the transport's own
    // doing and must not be reported as a loss.
    m_dropping = true;
    if (m_link)
        m_link->Abort();
    m_dropping = false;
    // Part of a frame from the old connection would put the new stream out of step.
    m_reader.Clear();
}

void ModbusTcpTransport::Close() {
    // m_open goes first, so that the closed handler stays quiet, and FailAll comes last, so that
    // callbacks find the transport closed and idle.
    m_open = false;
    Abandon();
    Drop();
    FailAll(MakeError(ErrorKind::PortLost, QStringLiteral("the connection to %1 was closed")
                                               .arg(QString::fromStdString(endpoint().Text()))));
}

// Forgets the exchange without completing it; Close and the loss paths tell the failure themselves
// afterwards.
void ModbusTcpTransport::Abandon() {
    m_timer.stop();
    m_connect.Cancel();
    m_phase = Phase::Idle;
    m_request.reset();
}

void ModbusTcpTransport::Start(const Job& job) {
    m_request = job.request;
    m_timeout = job.timeout;
    if (!m_open) {
        return Finish(Result<Answer>::Fail(
            MakeError(ErrorKind::PortLost,
                      QStringLiteral("%1 is not connected").arg(QString::fromStdString(endpoint().Text())))));
    }
    if (m_link->IsConnected())
        return Transmit();
    // Dropped after the last exchange: made again first.
    m_phase = Phase::Connecting;
    // Connecting does not use up the request's time-out, which starts in Transmit.
    Connect([this](const ClientError& error) {
        if (!error)
            return Transmit();
        // A connection that cannot be made again is a loss whatever kind the error had; only its
        // message is kept.
        m_open = false;
        Abandon();
        ReportLoss(MakeError(ErrorKind::PortLost, error.message));
    });
}

void ModbusTcpTransport::Transmit() {
    m_phase = Phase::Waiting;
    m_reader.Clear();
    m_received.clear();
    // Wraps from 65535 to 0 without harm, as answers are compared only with the number of the
    // request under way.
    ++m_transaction;
    const Bytes frame = MbapFrameOf(m_transaction, m_request->frame);
    QIODevice& stream = m_link->Stream();
    const qint64 written = stream.write(reinterpret_cast<const char*>(frame.data()), qint64(frame.size()));
    // A short write counts as a failure too: the rest of the frame is not sent later, and the
    // gateway would wait for it.
    if (written != qint64(frame.size())) {
        return FailAndDrop(MakeError(ErrorKind::PortLost, QStringLiteral("cannot send to %1: %2")
                                                              .arg(QString::fromStdString(endpoint().Text()),
                                                                   stream.errorString())));
    }
    m_deadline.setRemainingTime(m_timeout);
    m_timer.start(m_timeout);
}

void ModbusTcpTransport::OnReadyRead() {
    // Read before the phase is checked, so that late bytes leave the stream and cannot be taken
    // for the next answer.
    const QByteArray data = m_link->Stream().readAll();
    if (m_phase != Phase::Waiting || data.isEmpty())
        return; // between requests: dropped (an answer to an exchange given up)
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
    // With 60 bytes kept and 10 arriving, 4 more are kept; at 64 none are. The inner min keeps the
    // unsigned subtraction from going below zero.
    const std::size_t keep = std::min<std::size_t>(KeptBytes - std::min(KeptBytes, m_received.size()),
                                                   static_cast<std::size_t>(data.size()));
    m_received.insert(m_received.end(), bytes, bytes + keep);
    m_reader.Add(bytes, static_cast<std::size_t>(data.size()));
    while (const auto frame = m_reader.Take()) {
        if (frame->transaction != m_transaction)
            continue; // the answer to another request
        const Request& request = *m_request;
        const Bytes rtu = RtuFrameOf(*frame);
        Answer answer = CheckAnswer(request, rtu);
        // An exception is a valid answer at this level. Finish may destroy the transport, so the
        // loop is left at once.
        if (answer.status == AnswerStatus::Fits || answer.status == AnswerStatus::Exception)
            return Finish(Result<Answer>::Ok(std::move(answer)));
        // The gateway's answer to this very request, and it does not answer it: no other will come.
        return Finish(
            Result<Answer>::Fail(NoAnswerError(request, m_timeout, rtu, answer.status, answer.station)));
    }
    // Looked at after the whole frames are taken, so that a good answer ahead of unreadable bytes
    // still counts.
    if (m_reader.Broken()) {
        const QString who = m_request->station == 0 ? QStringLiteral("any station")
                                                    : QStringLiteral("station %1").arg(m_request->station);
        return FailAndDrop(
            MakeError(ErrorKind::BadAnswer,
                      QStringLiteral(
                          "no valid answer from %1: %2 sent bytes that are no Modbus TCP frame (%3): %4; the "
                          "connection is made again for the next request")
                          .arg(who, QString::fromStdString(endpoint().Text()),
                               QString::fromStdString(m_reader.BrokenHeader()), HexText(m_received))));
    }
    // A peer that never stops sending must not hold the request past its time-out.
    if (m_deadline.hasExpired())
        GiveUp();
}

void ModbusTcpTransport::OnTimer() {
    if (m_phase != Phase::Waiting)
        return;
    // What came before the time-out still counts, even when the event loop ran the timer first: on a
    // busy machine the answer may be waiting in the system, not yet read.
    const QPointer<ModbusTcpTransport> self(this);
    // The wait may itself run OnReadyRead, which can finish the request or end this object; hence
    // the checks after it.
    m_link->Stream().waitForReadyRead(0);
    if (!self || m_phase != Phase::Waiting)
        return;
    OnReadyRead();
    if (!self || m_phase != Phase::Waiting)
        return;
    GiveUp();
}

void ModbusTcpTransport::GiveUp() {
    FailAndDrop(NoAnswerError(*m_request, m_timeout, m_received, AnswerStatus::TooShort, 0));
}

void ModbusTcpTransport::Finish(Result<Answer> result) {
    m_timer.stop();
    m_phase = Phase::Idle;
    // Cleared before Complete, which may lead straight to the next Start and a new m_request.
    m_request.reset();
    Complete(std::move(result)); // last: it may end the transport's life
}

void ModbusTcpTransport::FailAndDrop(ClientError error) {
    // Dropped before the failure is told, so that a request started from the callback finds no
    // connection and makes a new one.
    Drop();
    Finish(Result<Answer>::Fail(std::move(error)));
}

} // namespace mv61q::client
