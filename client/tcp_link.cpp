#include "tcp_link.h"

namespace mv61q::client {

namespace {

TcpLinkMaker& Maker() {
    static TcpLinkMaker maker;
    return maker;
}

} // namespace

void SetTcpLinkMaker(TcpLinkMaker maker) {
    Maker() = std::move(maker);
}

std::unique_ptr<TcpLink> MakeTcpLink(TcpLinkEvents events, QString& whyNot) {
    if (!Maker()) {
        whyNot = QStringLiteral("it was built without a TCP link");
        return nullptr;
    }
    std::unique_ptr<TcpLink> link = Maker()(std::move(events), whyNot);
    if (!link && whyNot.isEmpty())
        whyNot = QStringLiteral("no TCP link could be made");
    return link;
}

} // namespace mv61q::client
