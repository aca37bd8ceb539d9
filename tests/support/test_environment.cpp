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
#include <sys/resource.h>

namespace mv61q::testing {

QString UseTemporaryConfigHome() {
    static std::unique_ptr<QTemporaryDir> home;
    if (!home) {
        home = std::make_unique<QTemporaryDir>();
        ::setenv("XDG_CONFIG_HOME", home->path().toLocal8Bit().constData(), 1);
        // The data folder too (the records database and its queue), for this process and its children.
        const QString data = home->path() + QStringLiteral("/data");
        ::setenv("XDG_DATA_HOME", data.toLocal8Bit().constData(), 1);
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
    return done();
}

void RunEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double ProcessCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool FireTick(QTimer& timer) {
    if (!timer.isActive())
        return false;
    QTimerEvent event(timer.timerId());
    QCoreApplication::sendEvent(&timer, &event);
    return true;
}

} // namespace mv61q::testing
