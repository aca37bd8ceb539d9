#pragma once

// mv61q-cli calibrate and health: a calibration by comparison with its report, and sensor health
// hints after watching the channels for a while. Both need an open client; they return the exit
// status (commands.h), with 7 for "done, but a channel needs attention".

#include "arguments.h"
#include "module_client.h"

namespace mv61q::cli {

int RunCalibrate(const Invocation& run, client::ModuleClient& client);
int RunHealth(const Invocation& run, client::ModuleClient& client);

} // namespace mv61q::cli
