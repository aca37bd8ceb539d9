#pragma once

// Helpers that keep tests off the real user's files and let them drive Qt's event loop.
//
// UseTemporaryConfigHome(): points XDG_CONFIG_HOME (and XDG_DATA_HOME, the records' folder, below it)
// at a fresh directory that lives until the process ends, and makes the settings store address the
// tool's store "mv61q". Call it first thing in main,
// before anything reads settings (Qt fixes its settings paths at the first use).
// RunGoogleTests(): the usual main for a test executable needing Qt Core: temporary config home,
// a QCoreApplication, then every test.
// RunEventsUntil()/RunEventsFor(): run the event loop until a condition holds or time is up.
// ProcessCpuSeconds(): user + system CPU time this process has used.
// FireTick(): delivers one tick of an active timer the way the event loop does (false when it is off).

#include <QString>

class QTimer;

#include <functional>

namespace mv61q::testing {

QString UseTemporaryConfigHome();
int RunGoogleTests(int argc, char** argv);
bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs);
void RunEventsFor(int ms);
double ProcessCpuSeconds();
bool FireTick(QTimer& timer);

} // namespace mv61q::testing
