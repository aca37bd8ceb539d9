#pragma once

// Changing how a module is reached (station address, baud rate, parity, stop bits) without losing it.
// The module's ID is read first. A new station address is written only when nobody answers there (a
// module that does is named, and nothing is written). The new values are written at the current
// settings and read back there. A module that keeps its old settings until it restarts (it still
// answers at them, holding the new values) is restarted. Then the port moves to the new settings and
// the module is read there until it answers or the wait is over, and it must be the same module (its
// ID). The result says what the module now is; a module that does not answer at the new settings, or
// another module answering there, is an error naming the old and the new settings, never a success.
// Asked to stop, the change stops before its next write (the restart is one) and says exactly what the
// module holds. The communication reset (back to station 1, 9600 8N1) is verified the same way.

#include "module_client.h"

#include <functional>
#include <optional>

namespace mv61q::client {

struct SettingsChange {
    std::optional<std::uint16_t> station;
    std::optional<std::uint16_t> baudCode;
    std::optional<std::uint16_t> parityCode;
    std::optional<std::uint16_t> stopBitsCode;

    bool ChangesLine() const { return baudCode || parityCode || stopBitsCode; }
    bool Empty() const { return !station && !ChangesLine(); }
};

struct SettingsOutcome {
    std::uint16_t oldStation = 0;
    LineCodes oldLine;
    std::uint16_t station = 0; // as read back where the module now answers
    LineCodes line;
    std::uint16_t id = 0;
    bool restarted = false;     // the module was restarted to take the new settings
    QStringList written;        // the registers written, by name ("baud = 19200"); on failure: ClientError::completed
};

struct SettingsChangeOptions {
    // How long the module may take to answer at the new settings (a restart included).
    milliseconds answerWait{5000};
    // Asked before each write; true stops the change there (a Cancelled error).
    std::function<bool()> stopRequested{};
};

// Checks a change before anything is sent: values the module takes, a rate the port can be set to,
// a line change only on a serial port. NotPossible with the reason, or no error.
ClientError CheckSettingsChange(const Transport& transport, const SettingsChange& change);

// `station` is where the module answers now (1..247; the port is at its current line settings).
void ChangeSettings(ModuleClient& client, std::uint8_t station, const SettingsChange& change,
                    const SettingsChangeOptions& options, Callback<SettingsOutcome> done);

// Sends the communication reset to `station` (0 reaches any module) until the module takes it or
// `keepTrying` is over, then verifies it at station 1, 9600 8N1. An exception is final: the module
// takes the reset only within 2 s of power-up.
void ResetCommunication(ModuleClient& client, std::uint8_t station, milliseconds keepTrying,
                        const SettingsChangeOptions& options, Callback<SettingsOutcome> done);

} // namespace mv61q::client
