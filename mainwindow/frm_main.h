#pragma once

// frmMain: the program's single working window. It builds every control from the layout table
// (main_window_layout.h) and owns the window's three timers. It carries no behaviour of its own:
// handlers are wired by the code that fills Load() and Unload() and connects the controls.

#include <QWidget>

class QTimer;

namespace mv61q {

struct ControlSpec;

class frmMain : public QWidget {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // The control with this objectName and widget class; nullptr when there is none of that class.
    template <class T = QWidget> T* control(const char* name) const {
        return findChild<T*>(QString::fromLatin1(name));
    }

    // The window's timers, also found by objectName. None of them is running when the window is made.
    // timerPCComm: "enabled with no interval", i.e. it never fires until the port object, which
    //   borrows it, sets its interval and starts it.
    // Timer1: 300 ms, stopped, not single-shot: its tick handler stops it itself.
    // Timer2: 300 ms, stopped; nothing starts it.
    QTimer* const timerPCComm;
    QTimer* const Timer1;
    QTimer* const Timer2;

    // Runs Load() once before the window first appears (and again after a close, as a fresh window),
    // and centres the window on the screen at that moment.
    void setVisible(bool visible) override;

protected:
    // Filled by the window's behaviour: Load runs before the window first appears, Unload when the
    // window is closed. The close is never refused.
    virtual void Load() {}
    virtual void Unload() {}

    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* createControl(const ControlSpec& spec);

    bool m_loaded = false;
};

} // namespace mv61q
