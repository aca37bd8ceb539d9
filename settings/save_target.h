#pragma once

// Where a program may save a file that the user named. Every saver of the tool goes through this check
// before its first write (and before anything is written to a module): profiles, calibration reports,
// the rows of mv61q-cli watch and of the live monitor's CSV log, the chart's PNG, the settings file.
//
// Only a regular file is written, or a new one made in a folder that exists. A file saved whole is
// written beside the old one and renamed over it, so the old one stays whole until the new one is
// complete; rows are appended. Anything else at that name (a device such as /dev/full, a FIFO, a
// socket, a folder) is refused, never replaced; it is judged by its kind alone, without opening it
// (opening a FIFO waits for a reader). A symbolic link is judged by what it names.
//
// Standard output is what "-" and "/dev/stdout" mean to the command-line program (written in place);
// the window never names it.

#include <QString>

#include <functional>

class QIODevice;

namespace mv61q {

enum class SaveMode {
    Whole,  // written beside and renamed over: the folder must take a new file
    Append, // rows added to the end of the file
};

// True for "-" and "/dev/stdout".
bool NamesStandardOutput(const QString& path);

// What exists at `path` (links followed) when that is no regular file: "a FIFO (named pipe)", "a
// character device", "a folder", ...; empty for a regular file and for nothing at all.
QString NonRegularKind(const QString& path);

// Why `path` cannot be saved to, as a clause for "cannot write PATH: ..." ("it is a FIFO, not a regular
// file"); empty when it can.
QString CheckSaveTarget(const QString& path, SaveMode mode);

// Checks `path`, then saves it whole: `write` fills the new file (false when it failed), which replaces
// the old one only when complete. Returns why it was not saved, as CheckSaveTarget; empty when saved.
QString SaveWhole(const QString& path, const std::function<bool(QIODevice&)>& write);

} // namespace mv61q
