#pragma once

// A TCP connection as the TCP transports see it: made to a host and port, then a byte stream (a
// QIODevice: readyRead, readAll, write, errorString, waitForReadyRead), its events told through the
// callbacks it was made with. The transports know no socket class: Qt Network is linked only by the
// programs that make TCP connections (tcplink/), or loaded from a plugin by one that makes them
// rarely (mv61q-cli). This header is all a maker shares with the program: pure virtual and inline
// members only, so that one built as a plugin needs no symbol of the program, only Qt Core and std::.

#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>

namespace mv61q::client {

struct TcpLinkEvents {
    // The connection is made (low delay on: each frame goes out at once).
    std::function<void()> connected;
    // An error on the connection; while it is being made, it cannot be made (the socket's own words).
    std::function<void(const QString& reason)> failed;
    // A connection that was made has closed (the peer closed it, or Abort).
    std::function<void()> closed;
};

class TcpLink {
public:
    virtual ~TcpLink() = default; // no event is told from here on

    // Makes the connection (connected or failed follows); drops one made before.
    virtual void Connect(const QString& host, quint16 port) = 0;
    // The connection's bytes; at most 64 KiB received are held between reads (the peer waits).
    virtual QIODevice& Stream() = 0;
    virtual bool IsConnected() const = 0;
    // Drops the connection, or the attempt to make it, at once.
    virtual void Abort() = 0;
};

// Makes a link, or null with why not (the program cannot make TCP connections).
using TcpLinkMaker = std::function<std::unique_ptr<TcpLink>(TcpLinkEvents events, QString& whyNot)>;

// The maker of every TCP link from now on (tcplink::UseQtTcpLinks, or mv61q-cli's plugin). Set from the
// thread that makes the transports, before it makes one.
void SetTcpLinkMaker(TcpLinkMaker maker);
// A link from that maker; null with why not when there is none, or it has none to give.
std::unique_ptr<TcpLink> MakeTcpLink(TcpLinkEvents events, QString& whyNot);

} // namespace mv61q::client
