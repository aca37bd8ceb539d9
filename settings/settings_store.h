#pragma once

// The tool's per-user settings store: Qt's native store, with both the organisation and the
// application name set to the executable's file name without extension (on Linux the file
// <config dir>/mv61q/mv61q.conf, on Windows the registry key HKEY_CURRENT_USER\Software\mv61q\mv61q).
// It holds the window's "Config" section and the port pins of
// section "Ports" (key "COM<n>", value a device path).

#include <QString>

#include <memory>

class QSettings;

namespace mv61q {

// The name the store is addressed by: the one set with SetSettingsAppName, else the executable's
// file name without extension, else "mv61q" when no application object exists yet.
QString SettingsAppName();

// Makes every later OpenSettings address the store of `name` (tests and helper programs use "mv61q"
// to reach the tool's store); an empty name returns to the default.
void SetSettingsAppName(const QString& name);

// Keeps the store as a file in `folder` (<folder>/<name>/<name>.ini) instead of the native store, for
// tests on Windows, where the native store is the user's registry; an empty folder returns to it.
void SetSettingsFolder(const QString& folder);

// A fresh handle on the store; reading through it sees what other processes wrote before. Where the
// store's file is something other than a regular file (a FIFO, whose reading would wait for a writer;
// a link to a device, which the store's writing would replace), the handle neither reads nor writes it:
// it starts empty, its sync() fails, and the first such handle of a program says so on standard error.
std::unique_ptr<QSettings> OpenSettings();

// The store's file (on Linux <config dir>/<name>/<name>.conf), named without touching it.
QString SettingsFilePath();

} // namespace mv61q
