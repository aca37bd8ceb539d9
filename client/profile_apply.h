#pragma once

// Applying a profile to a module: read what it holds, write only the fields that differ (types and
// offsets; station and line settings too when asked, last, through the safe settings change), then
// read everything back and compare. The report names exactly the fields written and those not written
// (an interruption stops at the first failing write), and what still differs after the read-back.

#include "module_client.h"
#include "profile.h"
#include "settings_change.h"

#include <functional>

namespace mv61q::client {

struct ApplyReport {
    std::optional<ModuleConfig> before; // as read before any write
    std::optional<ModuleConfig> after;  // as read back at the end
    QStringList written;                // fields written, in order: "type 3 = J", "offset 1 = -1.5 °C", ...
    QStringList notWritten;             // fields that differ but were not written, with the reason
    std::vector<FieldDifference> remaining; // what differs after the read-back (of the fields applied)
};

using ApplyDone = std::function<void(const ApplyReport& report, const ClientError& error)>;

struct ApplyOptions {
    SettingsChangeOptions change{}; // how station and line settings are changed (and when to stop)
    bool wideOffsets = false;     // offsets beyond the offset range (values.h) may be written
};

// Reads types, offsets, station and line settings.
void ReadConfig(ModuleClient& client, std::uint8_t station, Callback<ModuleConfig> done);

// `withLine`: also station address, baud rate, parity and stop bits. Mismatch when the read-back
// differs; NotPossible, with nothing sent, for an offset outside the offset range (unless wideOffsets).
// The report is filled as far as the work got in every case.
void ApplyProfile(ModuleClient& client, std::uint8_t station, const ModuleConfig& wanted, bool withLine,
                  const ApplyOptions& options, ApplyDone done);

} // namespace mv61q::client
