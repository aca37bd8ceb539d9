#pragma once

// The module client's TCP links (tcp_link.h) over QTcpSocket.

#include "tcp_link.h"

namespace mv61q::tcplink {

std::unique_ptr<client::TcpLink> MakeQtTcpLink(client::TcpLinkEvents events);

// Every TCP transport made from now on connects over QTcpSocket: called at the start of each program
// that may open a TCP endpoint.
inline void UseQtTcpLinks() {
    client::SetTcpLinkMaker([](client::TcpLinkEvents events, QString&) { return MakeQtTcpLink(std::move(events)); });
}

} // namespace mv61q::tcplink
