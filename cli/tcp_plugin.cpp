// The TCP plugin itself (mv61q_tcp_link): the QTcpSocket links of tcplink/, behind the table of
// tcp_plugin.h.

#include "tcp_plugin.h"

#include "qt_tcp_link.h"

extern "C" Q_DECL_EXPORT const mv61q::cli::TcpPlugin* mv61q_tcp_link_plugin() {
    static const mv61q::cli::TcpPlugin plugin{.make = mv61q::tcplink::MakeQtTcpLink};
    return &plugin;
}
