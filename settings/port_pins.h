#pragma once

// Writing port pins: a program that makes a serial device for the tool (the simulated module) pins it
// to a number in the tool's settings store (section "Ports", key "COM<n>", see port_numbering.h) and
// takes the pin away again when it ends. Pins are read with the tool's own rules (ReadPortPins), so the
// writer sees a number as taken exactly when the tool would use the pin.
//
// The store is never damaged: a file that the store could not write back as it is (a comment, a line that
// is neither a section, a key=value line nor blank) is left alone; a number that already holds another
// device is not taken unless the caller asks to replace it, and then the old pin is handed back for
// RemovePin to restore; after a failure nothing is left changed. Writers take a lock of their own around
// reading and writing, so that two of them never take one number.

#include <QString>

namespace mv61q {

enum class PinError {
    None,
    Taken,      // the number holds another device; `message` names it
    Unfaithful, // the file has lines the store would drop; nothing was written
    NotWritten, // the file could not be read, locked or written
};

struct PinResult {
    PinError error = PinError::None;
    QString message;  // for the user: what went wrong, naming the file
    QString replaced; // the path the number held before it was replaced (empty: none)
    bool ok() const { return error == PinError::None; }
};

// Pins `path` as COM<number>. With `replace`, a number that holds another path is taken over; that
// path is returned in `replaced`. A number that already holds `path` is left as it is and returned in
// `replaced` too, so that RemovePin puts it back.
PinResult WritePin(int number, const QString& path, bool replace);

// Takes the pin COM<number> away if it still holds `path` (another program may have taken the number
// since), putting `restore` back in its place when it is not empty. Returns an empty string when done
// (or when nothing was to be done), else why the file was left as it is.
QString RemovePin(int number, const QString& path, const QString& restore = {});

// The path pinned as COM<number> by the tool's rules; empty when none.
QString PinnedPath(int number);

// Why the settings file `fileName` could not be written back as it is, naming the first such line;
// empty when it can be (also when it does not exist yet).
QString UnfaithfulLine(const QString& fileName);

} // namespace mv61q
