#pragma once

// frmMain: the program's single working window. It builds every control from the layout table
// (main_window_layout.h), owns the window's timers, the port object oComm and, while a scan runs, the
// port scanner, and carries the tool's behaviour: the port panel and the two remembered settings
// (frm_main_port_panel.cpp), the device buttons (frm_main_commands.cpp), the request/answer cycle
// with the monitor pane (frm_main_transaction.cpp) and the scan behind Command1 (frm_main_scan.cpp).
//
// Everything outside the window comes in through the constructor: the serial library and the clock the
// port object runs on, and the presenter of message boxes. The settings store is the per-user one of
// settings_store.h; tests redirect it through the environment. The extras know the window as a
// PortPanel (frm_main_extras.cpp); the program adds their entries to its context menu.

#include "ccomm.h"
#include "line_sequencer.h"
#include "port_panel.h"
#include "requests.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QScrollArea;
class QSettings;
class QTimer;

namespace mv61q {

class cAutoComm;
class PortArbiter;
struct ButtonCommand;
struct ControlRow;
struct FieldUpdate;
class MessagePresenter;
class SerialLibrary;
class TickClock;

class frmMain : public QWidget, public PortPanel {
    Q_OBJECT
public:
    // The library, the clock and the presenter must outlive the window.
    frmMain(SerialLibrary& library, TickClock& clock, MessagePresenter& messages, QWidget* parent = nullptr);
    ~frmMain() override;

    // The control with this objectName and widget class; nullptr when there is none of that class.
    template <class T = QWidget> T* control(const char* name) const {
        return findChild<T*>(QString::fromLatin1(name));
    }

    // The widget that holds the fixed layout: the window's client area. When the window does not fit
    // on the screen it is shown inside scroll bars.
    QWidget* clientArea() const { return m_client; }

    // Frames sent and accepted are logged in the monitor while this is true; set at load.
    bool AllowMonitor = false;

    // Appends `text` and a line break (CR LF) to the monitor pane and puts the caret at the end, so
    // the pane shows the newest entry. The pane keeps each entry as one paragraph, CR LF inside it as
    // a line separator; its toPlainText() has "\n" wherever an entry put CR LF.
    void AppendMonitor(const QString& text);
    // Sends a request of a device button. One request is on the line at a time: while another waits
    // for its answer this one is held, and held requests go out in the order they came once the
    // waiting one has been answered or its wait has run out. On a closed port (or while a scan has
    // the port) shows "串口未打开!" and neither sends nor holds anything; false then.
    bool SendCommand(const Request& request);
    // Port list and Open enabled while the port is closed, Close while it is open.
    void SetButtonState();

    // The holder of the port between the panel and the extras (frm_main_extras.cpp).
    PortArbiter& portArbiter() { return *m_portArbiter; }
    // Adds `entries` to the context menu, ahead of the language. `owner` (the entries' owner) becomes a
    // child of the window and goes first when the window goes, while the window is still whole.
    void AddContextEntries(QObject* owner, const QList<QAction*>& entries);

    // The port panel as the extras see it (frm_main_extras.cpp).
    PanelChoiceResult Choice() const override;
    bool Choose(const QString& port, int rate, std::uint16_t station) override;
    QString OpenPort() const override;
    void ClosePort() override;
    void ReopenPort() override;
    bool ScanAllowed() const override;
    void StartScan() override;
    QWidget& Window() override;

    // Runs Load() once before the window first appears (and again after a close, as a fresh window),
    // and places the window inside the screen's available area at that moment.
    void setVisible(bool visible) override;

signals:
    // The window is closing: what works on a port of its panel closes now, before the port object goes.
    void closing();

public slots:
    // End of a received burst: (re)starts Timer1 unless a scan runs.
    void oComm_OnComm();
    // Tick of Timer1: stops it, then takes and decodes the answer unless a scan runs.
    void Timer1_Timer();
    // The wait for the answer to the request on the line has run out (tick of the answer timer).
    void AnswerTimer_Timer();

protected:
    // Load runs before the window first appears: it creates the port object, probes the ports and
    // restores the remembered selections. Unload runs when the window is closed: it closes the port
    // and releases the port object. The close is never refused.
    virtual void Load();
    virtual void Unload();

    void closeEvent(QCloseEvent* event) override;
    // A new language: the layout's texts follow it.
    void changeEvent(QEvent* event) override;

private:
    QWidget* createControl(const ControlRow& row);
    void ConnectControls();
    void PlaceOnScreen();
    void Retranslate();
    // What a list or the monitor showed from the layout, to tell it from what was typed or added later.
    void RememberLayoutText(QWidget* widget);

    // Port panel.
    void cmdOpenPort_Click();
    void cmdClosePort_Click();
    void Command23_Click();
    void oComm_PortLost();
    void FillPortList(const QSettings& settings);
    void RestoreBaudRate(const QSettings& settings);

    // Device buttons.
    void CommandClick(const ButtonCommand& row);
    void ResetTypes();
    void ResetOffsets();
    void bt_Change(int index);

    // The request cycle: the sequencer decides, the window carries out what it says.
    LineRules WindowLineRules();
    void RunLine();
    void Carry(const LineAction& action);
    // A request of a device button has ended: answered, refused, given up or dropped with the port.
    void RequestEnded(const LineAction& ending);
    void ShowAnswer(const Request& request, const Answer& answer);
    void ProcessResponse();
    void Apply(const FieldUpdate& update);
    LineMs Now() const;
    // Drops the held requests and stops waiting: the port was closed, lost or taken by a scan.
    void ForgetRequests();

    // The context menu (the language, then what AddContextEntries adds) and the port arbiter's hold on
    // the panel.
    void SetUpContextMenu();
    // The background and the frames: where the context menu opens.
    QList<QWidget*> ContextMenuAreas() const;

    // The scan behind Command1.
    void Command1_Click();
    void ConnectScanner(cAutoComm& scanner);
    void ReleaseScanner();

    SerialLibrary& m_library;
    TickClock& m_clock;
    MessagePresenter& m_messages;

    // The window's timers, found by objectName; none runs when the window is made.
    // timerPCComm: lent to the port object, which sets its interval (50 ms) and runs its poll on it.
    // Timer1: 300 ms from the end of a received burst to the decoding of the answer.
    // Timer2: 300 ms; nothing starts it.
    // AnswerTimer: single shot; the wait for the answer of the request on the line.
    QTimer* const timerPCComm;
    QTimer* const Timer1;
    QTimer* const Timer2;
    QTimer* const m_answerTimer;

    QScrollArea* const m_scrollArea;
    QWidget* const m_client;

    bool m_loaded = false;
    QHash<const QWidget*, QString> m_layoutTexts;

    // One request on the line at a time, the held presses, the late answers and the checks before
    // requests they could pass for (line_sequencer.h); frames ended by silence, judged against the last
    // request written.
    LineSequencer m_line{WindowLineRules()};
    // Told of every button request as it ends, before the window shows its answer: the window's records
    // of the panel's writes, where this program keeps records.
    std::function<void(const LineAction& ending)> m_requestEnded;

    std::unique_ptr<cComm> oComm;
    // The scanner of the scan in progress: a child of the window, released after its last signal.
    cAutoComm* m_scanner = nullptr;
    bool m_scanning = false;

    PortArbiter* m_portArbiter = nullptr;
    QList<QPointer<QObject>> m_contextOwners;
    // The context menu's choice of language, refilled each time it opens.
    QMenu* m_languageMenu = nullptr;
};

} // namespace mv61q
