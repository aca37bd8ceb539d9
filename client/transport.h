#pragma once

// A connection to a line of modules: one request at a time, each answered by the answer that fits it or
// by an error. Three kinds: RTU on a serial port, RTU over a raw TCP connection (a serial device server
// in transparent mode) and Modbus TCP (a gateway). Requests are queued; each one's completion runs from
// the event loop, never from inside Send.

#include "answers.h"
#include "client_error.h"
#include "endpoint.h"
#include "exchange_observer.h"
#include "line_codes.h"
#include "requests.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

namespace mv61q::client {

using std::chrono::milliseconds;

class Transport : public QObject {
    Q_OBJECT

public:
    // The answer (Fits or Exception) or why none came.
    using Done = std::function<void(Result<Answer>)>;
    using OpenDone = std::function<void(ClientError)>; // no error: open

    Transport(Endpoint endpoint, LineCodes line, QObject* parent = nullptr);
    ~Transport() override;

    const Endpoint& endpoint() const { return m_endpoint; }
    // The line settings of the serial port; over TCP those the time-outs are worked out for.
    const LineCodes& line() const { return m_line; }

    virtual void Open(OpenDone done) = 0;
    // Closes; queued requests fail with PortLost. Unsent output is discarded first.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual bool OverNetwork() const = 0;
    // Sets the open port to other line settings (a serial port; NotPossible over TCP).
    virtual ClientError ChangeLine(const LineCodes& line);
    // After a loss: whether opening again can succeed now (a serial device path exists again).
    virtual bool MayBeBack() const { return true; }
    // "COM3 (/dev/ttyUSB0) at 9600 8N1", "/dev/ttyUSB0 at 19200 8E1", "rtu+tcp://10.0.0.9:4001".
    virtual QString Describe() const;

    void Send(Request request, milliseconds timeout, Done done);
    // Every queued request fails with this error (the one under way too).
    void FailAll(const ClientError& error);
    bool Busy() const { return m_busy || !m_queue.empty(); }
    // Told of every request sent from now on and its outcome (nothing: none told).
    void SetObserver(std::shared_ptr<ExchangeObserver> observer) { m_observer = std::move(observer); }

signals:
    // The device went away or the connection closed while open; the transport is closed now.
    void lost(const mv61q::client::ClientError& error);

protected:
    struct Job {
        Request request;
        milliseconds timeout;
        Done done;
    };
    // Begins the exchange of the job at the head of the queue; the transport calls Complete once.
    virtual void Start(const Job& job) = 0;
    // Drops whatever the exchange under way holds (called before its job fails from outside).
    virtual void Abandon() {}
    void Complete(Result<Answer> result);
    // Calls an open's callback from the event loop, never from inside Open.
    void OpenDoneLater(OpenDone done, ClientError error = {});
    void SetLine(const LineCodes& line) { m_line = line; }
    // Marks the transport closed after a loss: pending requests fail, lost is emitted.
    void ReportLoss(const ClientError& error);

private:
    void ScheduleNext();
    void StartNext();

    Endpoint m_endpoint;
    LineCodes m_line;
    std::deque<Job> m_queue;
    bool m_busy = false;
    bool m_scheduled = false;
    std::shared_ptr<ExchangeObserver> m_observer;
};

// The error of a request that got no answer that fits, from what came instead.
ClientError NoAnswerError(const Request& request, milliseconds timeout, const Bytes& received,
                          AnswerStatus rejection, std::uint8_t rejectedStation);

QString HexText(const Bytes& bytes, std::size_t limit = 32);

} // namespace mv61q::client
