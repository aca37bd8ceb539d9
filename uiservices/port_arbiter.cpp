/*
 * Lends out one port at a time: Acquire records the holder and closes the panel if it has that
 * port open; destroying the lease runs Release, which clears the record, reopens the panel after a
 * short use and emits released.
 */
#include "port_arbiter.h"

namespace mv61q {

PortLease::~PortLease() {
    // Null once the arbiter is destroyed, so a lease may outlive it.
    if (m_arbiter)
        m_arbiter->Release();
}

std::unique_ptr<PortLease> PortArbiter::Acquire(const QString& port, const QString& holder, Use use,
                                                QString* refusal) {
    if (Held()) {
        if (refusal)
            *refusal = tr("%1正在使用%2，请先关闭它。").arg(m_holder, m_port);
        return nullptr;
    }
    if (port.isEmpty()) {
        if (refusal)
            *refusal = tr("请先在通迅口中选择串口。");
        return nullptr;
    }
    m_port = port;
    m_holder = holder;
    m_reopenPanel = false;
    if (m_panel.openPort && m_panel.openPort() == port) {
        m_panel.close();
        m_reopenPanel = use == Use::Short;
    }
    return std::unique_ptr<PortLease>(new PortLease(*this, port));
}

QString PortArbiter::PanelRefusal(const QString& port) const {
    if (!Held() || port != m_port)
        return {};
    return tr("%1正在使用%2，关闭%1后才能在这里打开。").arg(m_holder, m_port);
}

void PortArbiter::Release() {
    // Kept aside because the record is cleared first: PanelRefusal must be empty when the panel
    // reopens.
    const bool reopen = m_reopenPanel;
    m_port.clear();
    m_holder.clear();
    m_reopenPanel = false;
    if (reopen && m_panel.reopen)
        m_panel.reopen();
    emit released();
}

} // namespace mv61q
