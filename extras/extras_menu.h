#pragma once

// The extras of the main window, reached from its context menu (right click on the window's
// background or a frame) and by keyboard shortcuts: the port and rate scan behind the hidden
// Command1, the live monitor, the bus scan, the three profile dialogs and About. Every extra works on
// the port, line settings and station chosen in the panel, and holds the port through the port
// arbiter while it works.

#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QWidget;

namespace mv61q {

class frmMain;
class MessagePresenter;
class PortArbiter;

namespace livemonitor {
class LiveMonitorWindow;
}

class ExtrasMenu : public QObject {
    Q_OBJECT
public:
    // `autoDetect` starts the window's own scan (Command1); it is refused while an extra holds a port.
    ExtrasMenu(frmMain& window, PortArbiter& arbiter, MessagePresenter& messages, std::function<void()> autoDetect);
    ~ExtrasMenu() override;

    // The menu's entries in order, each with its shortcut; objectNames as below.
    QList<QAction*> actions() const { return m_actions; }
    QAction* action(const char* objectName) const;
    // The live monitor window once it has been opened.
    livemonitor::LiveMonitorWindow* liveMonitor() const;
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

private:
    // `text`: untranslated (marked with QT_TR_NOOP).
    QAction* Add(const char* name, const char* text, const QKeySequence& shortcut, std::function<void()> run);

    frmMain& m_window;
    PortArbiter& m_arbiter;
    MessagePresenter& m_messages;
    std::function<void()> m_autoDetect;
    QList<QAction*> m_actions;
    QList<const char*> m_texts; // each entry's untranslated text
    QPointer<livemonitor::LiveMonitorWindow> m_monitor;
    QList<QPointer<QWidget>> m_dialogs;
};

} // namespace mv61q
