#pragma once

// A splash whose main window is a plain widget: no serial port is touched. The splash's own timer
// is slowed so far that it never fires; the tests drive the ticks by hand.

#include "frm_splash.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

namespace mv61q {

inline constexpr int NeverMs = 24 * 60 * 60 * 1000;

// What the stand-in main window's factory saw.
struct FactoryLog {
    int calls = 0;
    bool splashTickingDuringLoad = false;
    QPointer<QWidget> window;
};

inline MainWindowFactory StandInMainWindow(FactoryLog& log, const QPointer<frmSplash>* splash = nullptr) {
    return [&log, splash]() -> QWidget* {
        ++log.calls;
        if (splash != nullptr && !splash->isNull())
            log.splashTickingDuringLoad = (*splash)->timer()->isActive();
        auto* window = new QWidget;
        window->setObjectName(QStringLiteral("standInMain"));
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        log.window = window;
        return window;
    };
}

inline void Tick(frmSplash& splash, int times) {
    for (int i = 0; i < times; ++i)
        splash.Timer1_Timer();
}

// Runs the deletions that closed windows asked for.
inline void FlushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

inline bool AnyWindowVisible() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible())
            return true;
    return false;
}

inline void CloseEveryWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        widget->close();
    FlushDeletes();
}

} // namespace mv61q
