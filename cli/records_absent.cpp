// mv61q-cli built without Qt SQL: the records commands say so; the work is done without records.

#include "records_commands.h"

#include "commands.h"

#include <cstdio>

namespace mv61q::cli {

namespace {
constexpr const char* Absent = "this build of mv61q-cli keeps no records (Qt SQL was missing when it was built)";
}

// Turns down every records command alike, whatever its arguments.
int RunRecords(const Invocation&) {
    std::fprintf(stderr, "mv61q-cli: %s\n", Absent);
    return exit_code::BadUsage;
}

// Leaves the client unobserved and `status` untouched, so that the work itself goes on.
std::shared_ptr<void> RecordWork(const Invocation& invocation, client::ModuleClient&, int& status) {
    return RecordNewTransports(invocation, status);
}

std::shared_ptr<void> RecordNewTransports(const Invocation& invocation, int&) {
    // Only a location that was asked for draws the warning; an empty value, "none" or "off" passes
    // silently.
    if (!invocation.records.empty() && invocation.records != "none" && invocation.records != "off")
        std::fprintf(stderr, "mv61q-cli: %s; nothing is recorded\n", Absent);
    return nullptr;
}

void AddRecord(const std::shared_ptr<void>&, records::Record) {}

std::optional<records::ReferenceStandard> FindReferenceStandard(const Invocation&, int& status) {
    std::fprintf(stderr, "mv61q-cli: --reference-standard: %s\n", Absent);
    // Unlike the recording calls above, a lookup cannot go on without records, so `status` is set.
    status = exit_code::BadUsage;
    return std::nullopt;
}

} // namespace mv61q::cli
