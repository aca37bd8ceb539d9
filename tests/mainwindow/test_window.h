#pragma once

// The main window for tests, as the program shows it (its extras in its context menu): on stand-ins
// (the scripted fake serial library, a hand-driven clock) or on the real serial layer, always with a
// presenter that records message boxes instead of showing them.

#include "fake_serial_library.h"
#include "frm_main.h"
#include "message_presenter.h"
#include "qt_serial_library.h"
#include "tick_clock.h"
#include "window_extras.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace mv61q::testing {

struct ShownMessage {
    QString title;
    QString text;
    MessagePresenter::Icon icon;
    bool parentVisible;  // whether the window was on screen when the box came
    QString monitorText; // the monitor pane at that moment (for the order of box and log entry)
};

class RecordingPresenter : public MessagePresenter {
public:
    std::vector<ShownMessage> shown;
    // What the user does while the next box is open (a real box runs the event loop); once.
    std::function<void()> whileShown;
    void Show(QWidget* parent, const QString& title, const QString& text, Icon icon) override {
        const auto* monitor =
            parent ? parent->findChild<QPlainTextEdit*>(QStringLiteral("txtMonitor")) : nullptr;
        shown.push_back(
            {title, text, icon, parent && parent->isVisible(), monitor ? monitor->toPlainText() : QString()});
        if (auto act = std::exchange(whileShown, nullptr))
            act();
    }
};

template <class Library, class Clock> struct WindowServices {
    Library library;
    Clock clock;
    RecordingPresenter messages;
};

// The services come first, so they are made before the window and outlive it.
template <class Library, class Clock> class WindowOn : public WindowServices<Library, Clock>, public frmMain {
public:
    WindowOn() : frmMain(this->library, this->clock, this->messages) { AttachExtras(*this, this->messages); }
};

// On the scripted fake library and a hand-driven clock.
using TestWindow = WindowOn<FakeSerialLibrary, FakeTickClock>;
// On the real serial layer and the system's clock, for the tests against the simulated module.
using RealWindow = WindowOn<QtSerialLibrary, SteadyTickClock>;

// The window's timer with this objectName; the test fails when there is none.
inline QTimer& WindowTimer(const frmMain& window, const char* name) {
    auto* timer = window.findChild<QTimer*>(QString::fromLatin1(name));
    if (timer == nullptr) {
        ADD_FAILURE() << "no timer named " << name;
        static QTimer none;
        return none;
    }
    return *timer;
}

// The window's port object "oComm", which exists from Load to Unload; nullptr outside that time.
inline cComm* FindPortObject(const frmMain& window) {
    return window.findChild<cComm*>(QStringLiteral("oComm"), Qt::FindDirectChildrenOnly);
}
// The window's port object; the test fails when there is none.
inline cComm& PortObject(const frmMain& window) {
    if (cComm* comm = FindPortObject(window))
        return *comm;
    ADD_FAILURE() << "the window has no port object";
    static FakeSerialLibrary library;
    static FakeTickClock clock;
    static cComm none(library, clock);
    return none;
}

// The entry of the window's context menu with this objectName (the extras' entries: "liveMonitor",
// "busScan", ...); the test fails when the menu has none.
inline QAction& ContextEntry(const frmMain& window, const char* name) {
    for (QAction* entry : window.clientArea()->actions())
        if (entry->objectName() == QLatin1String(name))
            return *entry;
    ADD_FAILURE() << "no context menu entry named " << name;
    static QAction none;
    return none;
}

// The top-level window of class T that exists now (a window an extra opened, such as the live
// monitor); nullptr when there is none.
template <class T> T* TopLevel() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<T*>(widget))
            return window;
    return nullptr;
}

// What a control shows: a box its text, a list its current text.
inline QString Shown(const frmMain& window, const char* name) {
    if (const auto* box = window.control<QLineEdit>(name))
        return box->text();
    if (const auto* list = window.control<QComboBox>(name))
        return list->currentText();
    ADD_FAILURE() << "no box or list named " << name;
    return {};
}

} // namespace mv61q::testing
