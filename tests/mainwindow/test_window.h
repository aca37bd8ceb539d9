#pragma once

// The main window on stand-ins: the scripted fake serial library, a hand-driven clock and a presenter
// that records message boxes instead of showing them.

#include "fake_serial_library.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/message_presenter.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

#include <gtest/gtest.h>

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
    void Show(QWidget* parent, const QString& title, const QString& text, Icon icon) override {
        const auto* monitor =
            parent ? parent->findChild<QPlainTextEdit*>(QStringLiteral("txtMonitor")) : nullptr;
        shown.push_back(
            {title, text, icon, parent && parent->isVisible(), monitor ? monitor->toPlainText() : QString()});
    }
};

struct TestServices {
    FakeSerialLibrary library;
    FakeTickClock clock;
    RecordingPresenter messages;
};

// The services come first, so they are made before the window and outlive it.
class TestWindow : public TestServices, public frmMain {
public:
    TestWindow() : frmMain(library, clock, messages) {}
};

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
