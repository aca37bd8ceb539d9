// StopSignals on Windows: Ctrl-C and Ctrl-Break in the console, and the console window being closed (or
// the user logging off), through the console's control handler. Windows runs the handler on a thread of
// its own; it hands the request to the object's thread and, for a closing console (after which Windows
// ends the process), waits a little for the command to end cleanly.

#include "stop_signals.h"

#include <QMetaObject>

#include <atomic>

#include <windows.h>

namespace mv61q::cli {

namespace {

std::atomic<StopSignals*> g_listener{nullptr};
HANDLE g_ended = nullptr; // set when the listener is gone

// Windows gives a closing console about five seconds before it ends the process.
constexpr DWORD CloseGraceMs = 4000;

BOOL WINAPI OnConsoleControl(DWORD event) {
    StopSignals* listener = g_listener.load();
    if (listener == nullptr)
        return FALSE; // the default: the process ends
    QMetaObject::invokeMethod(listener, &StopSignals::stopRequested, Qt::QueuedConnection);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(g_ended, CloseGraceMs);
    return TRUE;
}

} // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
    if (g_ended == nullptr)
        g_ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(g_ended);
    g_listener = this;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

StopSignals::~StopSignals() {
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    g_listener = nullptr;
    SetEvent(g_ended);
}

} // namespace mv61q::cli
