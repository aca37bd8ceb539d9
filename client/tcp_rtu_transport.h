#pragma once

// Modbus RTU frames over a raw TCP connection, as a serial device server in transparent mode carries
// them: framed by length and checked by CRC like a serial line. The line settings are the device
// server's own; they only size the time-outs here.

#include "rtu_transport.h"
#include "tcp_link.h"

#include <QTimer>

#include <functional>
#include <memory>

namespace mv61q::client {

// A TCP connection being made: the caller's callback, and a time limit after which it fails.
class ConnectAttempt {
public:
    // `abort` gives up the connection under way when the limit passes.
    ConnectAttempt(const Transport& transport, milliseconds limit, std::function<void()> abort);

    // Makes the connection over `link`; with none, the attempt fails with `noLink`, why the program
    // has none.
    void Begin(Transport::OpenDone done, TcpLink* link, const QString& noLink);
    bool Pending() const { return static_cast<bool>(m_done); }
    void Finish(const ClientError& error);
    // Gives up with the reason the connection failed.
    void Fail(const QString& reason);
    // Forgets the attempt without calling back (the caller has given up waiting).
    void Cancel();

private:
    const Transport& m_transport;
    QTimer m_timer;
    milliseconds m_limit;
    Transport::OpenDone m_done;
};

class TcpRtuTransport final : public RtuTransport {
    Q_OBJECT

public:
    TcpRtuTransport(Endpoint endpoint, LineCodes line, milliseconds connectTimeout, QObject* parent = nullptr);
    ~TcpRtuTransport() override;

    void Open(OpenDone done) override;
    void Close() override;
    bool IsOpen() const override { return m_open; }
    bool OverNetwork() const override { return true; }

private:
    void Drop();

    QString m_noLink; // why there is no link
    std::unique_ptr<TcpLink> m_link;
    ConnectAttempt m_connect;
    bool m_open = false;
};

} // namespace mv61q::client
