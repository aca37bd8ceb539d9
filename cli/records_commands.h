#pragma once

// mv61q-cli and the records: the `records …` commands (modules, show, writes, calibrations, due,
// references, add-reference, set-interval, export), and the recording of the work every other
// command does on modules (its writes and the modules it sees). A build without Qt SQL has the same
// entry points, which then say that this build keeps no records.

#include "arguments.h"
#include "module_client.h"
#include "records.h"

#include <memory>
#include <optional>

namespace mv61q::cli {

inline bool IsRecordsCommand(Command command) {
    return command >= Command::RecordsModules && command <= Command::RecordsExport;
}

// Needs a QCoreApplication.
int RunRecords(const Invocation& invocation);

// Starts recording what the command does through `client`; recording ends (and what is left is
// written or queued) when the handle is let go, before the client. Nothing when records are off. A
// --records that makes no sense sets `status` to bad usage before any work; a records location in
// the settings file that makes no sense is told and nothing is recorded.
std::shared_ptr<void> RecordWork(const Invocation& invocation, client::ModuleClient& client, int& status);
// The same for work whose clients are made inside it (scan): every transport made while the handle is
// held is recorded (the modules it finds are seen).
std::shared_ptr<void> RecordNewTransports(const Invocation& invocation, int& status);
// Hands one more record (a calibration, its module's interval) to the recording behind `recording`;
// nothing when there is none.
void AddRecord(const std::shared_ptr<void>& recording, records::Record record);

// calibrate --reference-standard SERIAL: that reference standard from the records (of its certificates,
// the one valid longest). Nothing, with the exit status in `status` and the reason told, when the
// records cannot be read or hold none by that serial number.
std::optional<records::ReferenceStandard> FindReferenceStandard(const Invocation& invocation, int& status);

} // namespace mv61q::cli
