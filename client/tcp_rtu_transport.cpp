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

void ConnectAttempt::Begin(Transport::OpenDone done, TcpLink* link, const QString& noLink) {
    m_done = std::move(done);
    m_timer.start(static_cast<int>(m_limit.count()));
    if (link == nullptr) {
        // Told from the event loop, as a connection that cannot be made is.
        QTimer::singleShot(0, &m_timer, [this, noLink] {
            if (Pending())
                Fail(QStringLiteral("this program cannot make TCP connections: %1").arg(noLink));
        });
        return;
    }
    link->Connect(QString::fromStdString(m_transport.endpoint().host), m_transport.endpoint().tcpPort);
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
    : RtuTransport(std::move(endpoint), line, parent),
      m_link(MakeTcpLink(
          {.connected =
               [this] {
                   m_open = true;
                   Attach(&m_link->Stream());
                   m_connect.Finish({});
               },
           .failed =
               [this](const QString& reason) {
                   if (!m_connect.Pending())
                       return;
                   m_link->Abort();
                   m_connect.Fail(reason);
               },
           .closed =
               [this] {
                   if (!m_open)
                       return;
                   Drop();
                   ReportLoss(MakeError(ErrorKind::PortLost,
                                        QStringLiteral("the connection to %1 closed")
                                            .arg(QString::fromStdString(this->endpoint().Text()))));
               }},
          m_noLink)),
      m_connect(*this, connectTimeout, [this] {
          if (m_link)
              m_link->Abort();
      }) {}

TcpRtuTransport::~TcpRtuTransport() {
    Attach(nullptr);
    m_link.reset(); // tells nothing more
    ResetExchange();
}

void TcpRtuTransport::Open(OpenDone done) {
    if (m_open)
        return OpenDoneLater(std::move(done));
    m_connect.Begin(std::move(done), m_link.get(), m_noLink);
}

void TcpRtuTransport::Drop() {
    Attach(nullptr);
    m_open = false;
    if (m_link)
        m_link->Abort();
    ResetExchange();
}

void TcpRtuTransport::Close() {
    Drop();
    FailAll(MakeError(ErrorKind::PortLost,
                      QStringLiteral("the connection to %1 was closed").arg(QString::fromStdString(endpoint().Text()))));
}

} // namespace mv61q::client
