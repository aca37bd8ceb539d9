#pragma once

// `mv61q-cli sniff`: listens to a serial line that another master polls, without ever writing to it, and
// tells what is asked and answered, with the register map; figures per station at the end.

#include "arguments.h"

namespace mv61q::cli {

// Needs a QCoreApplication. Returns the exit status (commands.h).
int RunSniff(const Invocation& run);

} // namespace mv61q::cli
