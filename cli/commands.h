#pragma once

// Runs a parsed command against the modules and returns the exit status: 0 done, 1 an output file
// cannot be written, 2 bad usage, 3 the port cannot be opened, 4 no answer, 5 the module refused
// (exception), 6 a read-back differs, 7 done but a channel needs attention (calibrate, health). Errors go to standard error, one line each.

#include "arguments.h"
#include "client_error.h"
#include "pdf_plugin.h"

namespace mv61q::cli {

namespace exit_code {
inline constexpr int Done = 0;
inline constexpr int OutputFailed = 1;
inline constexpr int BadUsage = 2;
inline constexpr int CannotOpen = 3;
inline constexpr int NoAnswer = 4;
inline constexpr int Refused = 5;
inline constexpr int Differs = 6;
inline constexpr int Attention = 7; // calibrate: a channel got no new offset; health: a hint
inline constexpr int Interrupted = 130;
} // namespace exit_code

int ExitCodeOf(client::ErrorKind kind);

// Needs a QCoreApplication. `pdf`: the PDF plugin's writer, for calibrate --report *.pdf (a QGuiApplication).
int RunCommand(const Invocation& invocation, PdfWriter pdf = nullptr);

} // namespace mv61q::cli
