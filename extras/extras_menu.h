#pragma once

// The extras of the main window, reached from its context menu (right click on the window's
// background or a frame) and by keyboard shortcuts: the window's own port and rate scan, the live
// monitor, the bus scan, the three profile dialogs, calibration and About. Every extra works on the
// port, line settings and station chosen in the window's port panel, and holds the port through the
// port arbiter while it works. The program adds the entries to the window's context menu
// (startup/window_extras.h).

#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QWidget;

namespace mv61q {

class MessagePresenter;
class PortArbiter;
class PortPanel;

namespace livemonitor {
class LiveMonitorWindow;
}

class ExtrasMenu : public QObject {
    Q_OBJECT
public:
    // The entries follow the language of the panel's window, which must outlive the menu.
    ExtrasMenu(PortPanel& panel, PortArbiter& arbiter, MessagePresenter& messages);
    ~ExtrasMenu() override;

    // The menu's entries in order, each with its shortcut; objectNames as below.
    QList<QAction*> actions() const { return m_actions; }
    // Closes every extra window (the main window is closing).
    void CloseAll();
    // The entries' texts in the language installed now.
    void Retranslate();

    void AutoDetect();
    void OpenLiveMonitor();
    void OpenBusScan();
    void OpenProfile(int mode);
    void OpenCalibration();
    void ShowAbout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override; // the window's change of language

private:
    // `text`: untranslated (marked with QT_TR_NOOP).
    QAction* Add(const char* name, const char* text, const QKeySequence& shortcut, std::function<void()> run);

    PortPanel& m_panel;
    QWidget& m_window;
    PortArbiter& m_arbiter;
    MessagePresenter& m_messages;
    QList<QAction*> m_actions;
    QList<const char*> m_texts; // each entry's untranslated text
    QPointer<livemonitor::LiveMonitorWindow> m_monitor;
    QList<QPointer<QWidget>> m_dialogs;
};

} // namespace mv61q
