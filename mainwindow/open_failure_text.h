#pragma once

// The window's message for an Open the serial layer refused: the reason that open_failure.h found,
// in the window's language, with what the user can do about it.

#include "open_failure.h"

#include <QString>

namespace mv61q {

// portEntry: the port list's entry that was opened ("COM3"); the device path follows it where the
// failure knows one.
QString OpenFailureMessage(const QString& portEntry, const OpenFailure& failure);

} // namespace mv61q
