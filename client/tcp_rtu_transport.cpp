/*
 * Opens a TCP socket under a time limit and, once connected, attaches it to the RTU framing of the
 * base class. An attempt ends through the connected, error or timer handler, each of which reaches
 * Finish. After that, the disconnected handler turns a closed connection into a reported loss,
 * with m_open telling the two phases apart.
 */
#include "tcp_rtu_transport.h"

namespace mv61q::client {

ConnectAttempt::ConnectAttempt(const Transport& transport, milliseconds limit, std::function<void()> abort)
    : m_transport(transport), m_limit(limit) {
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this, abort = std::move(abort)] {
        abort();
        Fail(QStringLiteral("no connection within %1 ms").arg(m_limit.count()));
    });
}

void ConnectAttempt::Begin(Transport::OpenDone done) {
    m_done = std::move(done);
    m_timer.start(static_cast<int>(m_limit.count()));
}

// The callback is moved out and the member emptied before the call, so a second Finish does
// nothing and the callback may begin a new attempt.
void ConnectAttempt::Finish(const ClientError& error) {
    m_timer.stop();
    if (Transport::OpenDone done = std::exchange(m_done, {}))
        done(error);
}

void ConnectAttempt::Cancel() {
    m_timer.stop();
    m_done = {};
}

void ConnectAttempt::Fail(const QString& reason) {
    Finish(MakeError(ErrorKind::CannotOpen, QStringLiteral("cannot connect to %1: %2")
                                                .arg(QString::fromStdString(m_transport.endpoint().Text()), reason)));
}

TcpRtuTransport::TcpRtuTransport(Endpoint endpoint, LineCodes line, milliseconds connectTimeout, QObject* parent)
    : RtuTransport(std::move(endpoint), line, parent), m_connect(*this, connectTimeout, [this] { m_socket.abort(); }) {
    // What is held between reads stays bounded: a peer that sends faster than the bytes are judged waits.
    m_socket.setReadBufferSize(64 * 1024);
    // The socket is attached and marked open before Finish, so the open callback can already send.
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_open = true;
        Attach(&m_socket);
        m_connect.Finish({});
    });
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        // Once the attempt is over, socket errors are ignored here; a closing connection is
        // reported by the disconnected handler.
        if (!m_connect.Pending())
            return;
        // Read before abort, because closing the device can clear the error text.
        const QString reason = m_socket.errorString();
        m_socket.abort();
        m_connect.Fail(reason);
    });
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] {
        if (!m_open)
            return;
        Drop();
        ReportLoss(MakeError(ErrorKind::PortLost, QStringLiteral("the connection to %1 closed")
                                                      .arg(QString::fromStdString(this->endpoint().Text()))));
    });
}

TcpRtuTransport::~TcpRtuTransport() {
    // Drop aborts the socket, which can emit signals; the handlers must not run on an object being
    // destroyed.
    m_socket.disconnect(this);
    Drop();
}

void TcpRtuTransport::Open(OpenDone done) {
    if (m_open)
        return OpenDoneLater(std::move(done));
    m_connect.Begin(std::move(done));
    m_socket.connectToHost(QString::fromStdString(endpoint().host), endpoint().tcpPort);
}

// m_open is cleared before abort, because abort can emit disconnected at once and that handler
// would report a deliberate close as a loss.
void TcpRtuTransport::Drop() {
    Attach(nullptr);
    m_open = false;
    m_socket.abort();
    ResetExchange();
}

void TcpRtuTransport::Close() {
    Drop();
    FailAll(MakeError(ErrorKind::PortLost,
                      QStringLiteral("the connection to %1 was closed").arg(QString::fromStdString(endpoint().Text()))));
}

} // namespace mv61q::client
