// The program's event loop ends when its last window goes, on every road through the splash, and
// only then. Each case runs the real event loop; a watchdog stops a loop that would hang.

#include "module1.h"
#include "splash_fixture.h"

#include <QTest>

#include <functional>

namespace mv61q {
namespace {

constexpr int WatchdogMs = 30000; // far beyond the few event-loop turns each case needs

struct RunResult {
    bool endedByItself = false;
    int mainWindows = 0;
};

RunResult RunProgram(const std::function<void(frmSplash&, FactoryLog&)>& script) {
    FactoryLog log;
    QPointer<frmSplash> splash = Main(StandInMainWindow(log));
    splash->timer()->setInterval(NeverMs);
    QTimer::singleShot(0, splash, [&] { script(*splash, log); });
    bool stopped = false;
    QTimer::singleShot(WatchdogMs, [&] {
        stopped = true;
        QCoreApplication::exit(1);
    });
    const int code = QApplication::exec();
    RunResult result{code == 0 && !stopped, log.calls};
    CloseEveryWindow();
    return result;
}

void CloseMainWindow(FactoryLog& log) {
    ASSERT_TRUE(log.window);
    log.window->close();
}

TEST(ProgramEnd, TheProgramEndsWithItsLastWindow) {
    struct Case {
        const char* road;
        std::function<void(frmSplash&, FactoryLog&)> script;
        int mainWindows;
    };
    const Case cases[] = {
        {"splash gone at 20, then the main window closed",
         [](frmSplash& s, FactoryLog& log) {
             Tick(s, 20);
             CloseMainWindow(log);
         },
         1},
        {"main window closed while the splash still counts",
         [](frmSplash& s, FactoryLog& log) {
             Tick(s, 16);
             CloseMainWindow(log);
         },
         1},
        {"main window closed while the splash is held",
         [](frmSplash& s, FactoryLog& log) {
             Tick(s, 15);
             s.Activate();
             CloseMainWindow(log);
         },
         1},
        {"a click before the hand-over, then the main window closed",
         [](frmSplash& s, FactoryLog& log) {
             QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(400, 300));
             CloseMainWindow(log);
         },
         1},
        {"splash closed by the window system before the hand-over",
         [](frmSplash& s, FactoryLog&) { s.close(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        const RunResult result = RunProgram(c.script);
        EXPECT_TRUE(result.endedByItself) << "the event loop had to be stopped";
        EXPECT_EQ(result.mainWindows, c.mainWindows);
    }
}

TEST(ProgramEnd, TheProgramRunsOnWhileTheMainWindowIsOpen) {
    bool stillRunning = false;
    const RunResult result = RunProgram([&](frmSplash& s, FactoryLog& log) {
        QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(400, 300));
        // A few turns of the loop later the program must still be there, with its main window.
        QTimer::singleShot(50, [&stillRunning, &log] {
            stillRunning = log.window && log.window->isVisible();
            CloseMainWindow(log);
        });
    });
    EXPECT_TRUE(stillRunning);
    EXPECT_TRUE(result.endedByItself);
}

} // namespace
} // namespace mv61q
