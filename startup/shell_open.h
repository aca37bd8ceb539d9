#pragma once

// Hands a file name or address to the desktop, which opens it with its default program, as a double
// click would. No command line is built: the text reaches the desktop service as one argument.

#include <QString>

namespace mv61q {

// Show the opened window without activating it (the Windows show command of the same meaning).
inline constexpr int ShowNoActivate = 4;

// Returns whether anything was handed on; the desktop's own answer is not reported. A text that is
// empty or only blanks opens nothing. directory: working directory for a relative name, or empty.
bool ShellOpen(const QString& file, const QString& directory, int showMode);

} // namespace mv61q
