#pragma once

// The main window's port panel as the extras see it: the port, line settings and station chosen there,
// the port it holds open, and the window's own port and rate scan. The main window implements it; the
// extras know the window only through it (and the port arbiter), never through its controls.

#include "panel_choice.h"

#include <QString>

#include <cstdint>

class QWidget;

namespace mv61q {

class PortPanel {
public:
    // The port, line settings and station chosen, checked; the reason when they cannot be used.
    virtual PanelChoiceResult Choice() const = 0;
    // Chooses port, rate and station (a module a bus scan found). False when the panel lists no such port
    // or rate; then nothing changes.
    virtual bool Choose(const QString& port, int rate, std::uint16_t station) = 0;

    // The port the panel holds open now; empty while it is closed.
    virtual QString OpenPort() const = 0;
    // Closes the panel's port; the panel shows it closed.
    virtual void ClosePort() = 0;
    // Opens again the port it had open, at its line settings.
    virtual void ReopenPort() = 0;

    // Whether the window's own port and rate scan may start now: not while the panel's port is open or a
    // scan runs.
    virtual bool ScanAllowed() const = 0;
    virtual void StartScan() = 0;

    // The window that the extras' dialogs and messages belong to.
    virtual QWidget& Window() = 0;

protected:
    ~PortPanel() = default;
};

} // namespace mv61q
