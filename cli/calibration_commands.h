#pragma once

// mv61q-cli calibrate and health: a calibration by comparison with its certificate, and sensor health
// hints after watching the channels for a while. Both need an open client; they return the exit
// status (commands.h), with 7 for "done, but a channel needs attention".

#include "arguments.h"
#include "module_client.h"
#include "pdf_plugin.h"
#include "session.h"

#include <memory>

namespace mv61q::cli {

// calibrate's setup from the arguments, checked before the port is opened: the reference standard
// from the records, refused when it is past its validity unless --allow-expired-reference. Returns
// the exit status: Done to go on.
int PrepareCalibrate(const Invocation& run, calibration::CalibrationSetup& setup);
// `recording`: RecordWork's handle, which the calibration's record is handed to; `pdf`: the PDF plugin's
// writer, for a --report *.pdf.
int RunCalibrate(const Invocation& run, const calibration::CalibrationSetup& setup, client::ModuleClient& client,
                 const std::shared_ptr<void>& recording, PdfWriter pdf);
int RunHealth(const Invocation& run, client::ModuleClient& client);

} // namespace mv61q::cli
