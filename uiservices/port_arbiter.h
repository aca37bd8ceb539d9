#pragma once

// One port, one holder: the port panel of the main window and the extras (live monitor, bus scan,
// profiles) never hold a port at the same time. An extra takes a lease on the port the panel chose;
// when the panel has that port open it is closed first (the panel shows it closed), and when a short
// extra ends the panel opens it again. While an extra holds a port, the panel is told why it may not
// open it, and a second extra is refused. No widgets: the panel is reached through three callbacks.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace mv61q {

class PortArbiter;

// Held by an extra while it works on a port; destroying it gives the port back.
class PortLease {
public:
    ~PortLease();
    PortLease(const PortLease&) = delete;
    PortLease& operator=(const PortLease&) = delete;
    const QString& port() const { return m_port; }

private:
    friend class PortArbiter;
    PortLease(PortArbiter& arbiter, QString port) : m_arbiter(&arbiter), m_port(std::move(port)) {}
    QPointer<PortArbiter> m_arbiter;
    QString m_port;
};

class PortArbiter : public QObject {
    Q_OBJECT
public:
    struct Panel {
        std::function<QString()> openPort; // the port the panel holds open now ("" when closed)
        std::function<void()> close;
        std::function<void()> reopen; // opens the port it had open before, at its line settings
    };
    enum class Use { Short, Long }; // Long: the panel does not get the port back by itself

    explicit PortArbiter(QObject* parent = nullptr) : QObject(parent) {}
    void SetPanel(Panel panel) { m_panel = std::move(panel); }

    // A lease on `port` for the extra named `holder`; nothing, with the reason in `refusal`, when
    // another extra holds a port (one extra at a time).
    std::unique_ptr<PortLease> Acquire(const QString& port, const QString& holder, Use use, QString* refusal);
    // Why the panel may not open `port` now; empty when it may.
    QString PanelRefusal(const QString& port) const;
    bool Held() const { return !m_port.isEmpty(); }
    const QString& Holder() const { return m_holder; }
    const QString& HeldPort() const { return m_port; }

signals:
    void released();

private:
    friend class PortLease;
    void Release();

    Panel m_panel;
    QString m_port;
    QString m_holder;
    bool m_reopenPanel = false;
};

} // namespace mv61q
