/*
 * Prepares a test process and drives Qt's event loop from inside a test. The waiting helpers run a
 * nested QEventLoop, so they need an application object, such as the one RunGoogleTests creates
 * before the tests start. FireTick bypasses the loop and hands its event straight to the timer.
 */
#include "test_environment.h"

#include "settings_store.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QTimerEvent>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/resource.h>
#endif

namespace mv61q::testing {

QString UseTemporaryConfigHome() {
    // Static, so later calls return the same path and the folder is removed when the process exits
    // normally.
    static std::unique_ptr<QTemporaryDir> home;
    if (!home) {
        home = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", home->path().toLocal8Bit());
        // The data folder too (the records database and its queue), for this process and its children.
        qputenv("XDG_DATA_HOME", (home->path() + QStringLiteral("/data")).toLocal8Bit());
#ifdef Q_OS_WIN
        SetSettingsFolder(home->path()); // a file there, not the user's registry
#endif
        SetSettingsAppName(QStringLiteral("mv61q"));
    }
    return home->path();
}

int RunGoogleTests(int argc, char** argv) {
    UseTemporaryConfigHome();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    // Asked again, since the condition may have come true between the last 5 ms check and the
    // timeout.
    return done();
}

void RunEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double ProcessCpuSeconds() {
#ifdef Q_OS_WIN
    FILETIME created{}, ended{}, kernel{}, user{};
    ::GetProcessTimes(::GetCurrentProcess(), &created, &ended, &kernel, &user);
    const auto seconds = [](const FILETIME& t) {
        // FILETIME counts units of 100 ns, so 25,000,000 becomes 2.5 s.
        return static_cast<double>((static_cast<quint64>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(user) + seconds(kernel);
#else
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
#endif
}

bool FireTick(QTimer& timer) {
    if (!timer.isActive())
        return false;
    // QTimer ignores a timer event whose id is not its own. sendEvent delivers synchronously, so
    // directly connected slots have run when it returns.
    QTimerEvent event(timer.timerId());
    QCoreApplication::sendEvent(&timer, &event);
    return true;
}

} // namespace mv61q::testing
