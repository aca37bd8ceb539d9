/*
 * Adapts a QTcpSocket to the client's link interface: calls go straight to the socket, and its
 * signals come back through the callbacks handed over at creation. Connect does not wait; its
 * outcome arrives through a callback.
 */
#include "qt_tcp_link.h"

#include <QTcpSocket>

namespace mv61q::tcplink {

namespace {

// Enough for many answers; a peer that sends faster than they are read waits for the reader.
constexpr qint64 ReadBufferBytes = 64 * 1024;

class QtTcpLink final : public client::TcpLink {
public:
    explicit QtTcpLink(client::TcpLinkEvents events) : m_events(std::move(events)) {
        m_socket.setReadBufferSize(ReadBufferBytes);
        QObject::connect(&m_socket, &QTcpSocket::connected, &m_socket, [this] {
            // Turns off Nagle's algorithm, so a small write leaves at once instead of waiting for
            // earlier data to be acknowledged.
            m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            Tell(m_events.connected);
        });
        QObject::connect(&m_socket, &QTcpSocket::errorOccurred, &m_socket,
                         [this](QAbstractSocket::SocketError) { Tell(m_events.failed, m_socket.errorString()); });
        // When the peer closes the connection, Qt emits errorOccurred first, so `failed` is told
        // and then `closed`.
        QObject::connect(&m_socket, &QTcpSocket::disconnected, &m_socket, [this] { Tell(m_events.closed); });
    }

    ~QtTcpLink() override {
        // Must come before abort(), which emits disconnected on an open connection and would still
        // call `closed`.
        m_socket.disconnect(); // the owner is going: nothing more is told
        m_socket.abort();
    }

    void Connect(const QString& host, quint16 port) override { m_socket.connectToHost(host, port); }
    QIODevice& Stream() override { return m_socket; }
    bool IsConnected() const override { return m_socket.state() == QAbstractSocket::ConnectedState; }
    void Abort() override { m_socket.abort(); }

private:
    template <class Event, class... Args>
    static void Tell(const Event& event, const Args&... args) {
        if (event)
            event(args...);
    }

    client::TcpLinkEvents m_events;
    QTcpSocket m_socket;
};

} // namespace

std::unique_ptr<client::TcpLink> MakeQtTcpLink(client::TcpLinkEvents events) {
    return std::make_unique<QtTcpLink>(std::move(events));
}

} // namespace mv61q::tcplink
