#pragma once

// mv61q-cli and the records: the `records …` commands (modules, show, writes, calibrations, due,
// references, add-reference, set-interval, export), and the recording of the work every other
// command does on modules (its writes and the modules it sees). A build without Qt SQL has the same
// entry points, which then say that this build keeps no records.

#include "arguments.h"
#include "module_client.h"

#include <memory>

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

} // namespace mv61q::cli
