#pragma once

// frmMain: the program's single working window. It builds every control from the layout table
// (main_window_layout.h), owns the window's three timers and the port object oComm, and carries the
// tool's behaviour: the port panel and the two remembered settings (frm_main_port_panel.cpp), the
// device buttons (frm_main_commands.cpp) and the request/answer cycle with the monitor pane
// (frm_main_transaction.cpp).
//
// Everything outside the window comes in through the constructor: the serial library and the clock the
// port object runs on, and the presenter of message boxes. The settings store is the per-user one of
// settings_store.h; tests redirect it through the environment.

#include "ccomm.h"

#include <QWidget>

#include <memory>
#include <string_view>

class QComboBox;
class QTimer;

namespace mv61q {

class cAutoComm; // [scanner]
struct CommandRow;
struct ControlRow;
struct FieldUpdate;
class MessagePresenter;
class SerialLibrary;
class TickClock;

class frmMain : public QWidget {
    Q_OBJECT
public:
    // The library, the clock and the presenter must outlive the window.
    frmMain(SerialLibrary& library, TickClock& clock, MessagePresenter& messages, QWidget* parent = nullptr);
    ~frmMain() override;

    // The control with this objectName and widget class; nullptr when there is none of that class.
    template <class T = QWidget> T* control(const char* name) const {
        return findChild<T*>(QString::fromLatin1(name));
    }

    // The window's timers, also found by objectName. None of them is running when the window is made.
    // timerPCComm: "enabled with no interval", i.e. it never fires until the port object, which
    //   borrows it, sets its interval and starts it.
    // Timer1: 300 ms, stopped, not single-shot: its tick handler stops it itself. Timer1_Timer is its
    //   first listener, connected in the constructor, so it runs first on every tick.
    // Timer2: 300 ms, stopped; nothing starts it.
    QTimer* const timerPCComm;
    QTimer* const Timer1;
    QTimer* const Timer2;

    // Frames sent and accepted are logged in the monitor while this is true; set at load.
    bool AllowMonitor = false;

    // --- For the port scanner and tests ---------------------------------------------------------------
    // The port object; exists from Load to Unload (hasComm() tells).
    cComm& comm() { return *oComm; }
    bool hasComm() const { return oComm != nullptr; }
    QTimer& timer1() { return *Timer1; }
    // The request kind that decides how the next answer is decoded (request_kind.h); 0 at start,
    // kind::Scan while a scan runs.
    int& pendingRequest() { return PendingRequest; }
    int pendingRequest() const { return PendingRequest; }
    void setPendingRequest(int kind) { PendingRequest = kind; }
    // [scanner] The port scanner: a fresh one at load and for each scan, released at the end of a scan
    // and at unload (scanner/scan_handlers.h).
    std::unique_ptr<cAutoComm>& autoComm() { return oAC; }

    // Appends `text` and a line break (CR LF) to the monitor pane and puts the caret at the end, so
    // the pane shows the newest entry. The pane keeps each entry as one paragraph, CR LF inside it as
    // a line separator; its toPlainText() has "\n" wherever an entry put CR LF.
    void AppendMonitor(const QString& text);
    // Completes the command text into a frame and writes it to the open port, logging the sent entry;
    // on a closed port shows "串口未打开!" and writes nothing. False when nothing was written.
    bool SendCommand(std::string_view commandText);
    // Port list and Open enabled while the port is closed, Close while it is open.
    void SetButtonState();

    // Runs Load() once before the window first appears (and again after a close, as a fresh window),
    // and centres the window on the screen at that moment.
    void setVisible(bool visible) override;

public slots:
    // End of a received burst: (re)starts Timer1 unless a scan runs.
    void oComm_OnComm();
    // Tick of Timer1: stops it, then decodes the answer unless a scan runs.
    void Timer1_Timer();

protected:
    // Load runs before the window first appears: it creates the port object, probes the ports and
    // restores the remembered selections. Unload runs when the window is closed: it closes the port
    // and releases the port object. The close is never refused.
    virtual void Load();
    virtual void Unload();

    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* createControl(const ControlRow& row);
    void ConnectControls();

    // Port panel.
    void cmdOpenPort_Click();
    void cmdClosePort_Click();
    void Command23_Click();
    void oComm_PortLost();
    void FillPortList();
    void RestoreBaudRate();

    // Device buttons.
    void CommandClick(const CommandRow& row);
    void ResetTypes();
    void ResetOffsets();
    void bt_Change(int index);

    // Answers.
    void ProcessResponse();
    void Apply(const FieldUpdate& update);

    SerialLibrary& m_library;
    TickClock& m_clock;
    MessagePresenter& m_messages;

    bool m_loaded = false;
    int PendingRequest = 0;

    std::unique_ptr<cComm> oComm;
    // Members declared below oComm are destroyed before it: objects that borrow the port object
    // (the scanner's oAC) belong here.
    std::unique_ptr<cAutoComm> oAC; // [scanner]
};

} // namespace mv61q
