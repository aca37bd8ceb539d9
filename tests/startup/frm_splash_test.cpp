// The splash window: its tick sequence, clicks in each state, activation, the link label and its looks.

#include "app_resources.h"
#include "module1.h"
#include "qt_print.h"
#include "splash_fixture.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>

#include <memory>

namespace mv61q {
namespace {

using State = frmSplash::State;

// A splash shown the way Main shows it, with a stand-in main window; everything closed at the end.
class StartedSplash {
public:
    // The factory gets the address of the splash pointer before that member is constructed, which
    // works as long as it is only read later, when the main window is made. The log is declared
    // first so that it exists before the factory refers to it and outlives the splash.
    StartedSplash() : splash(new frmSplash(StandInMainWindow(log, &splash))) {
        // The interval is replaced before the timer can start, so the count moves only when a test
        // calls Tick.
        splash->timer()->setInterval(NeverMs);
        splash->setSplashTimerOn(true);
        splash->show();
    }
    // The splash may already be gone by now; the QPointer is then null and the delete does
    // nothing.
    ~StartedSplash() {
        CloseEveryWindow();
        delete splash.data();
    }
    frmSplash* operator->() const { return splash.data(); }
    frmSplash& operator*() const { return *splash; }

    FactoryLog log;
    QPointer<frmSplash> splash;
};

// Stops just before and just after each threshold: 14 ticks make no main window and the 15th makes
// it, 19 leave the splash visible and the 20th closes it. An early or late step therefore fails
// here.
TEST(SplashTicks, MainWindowAtTheFifteenthSplashGoneAtTheTwentieth) {
    StartedSplash splash;
    EXPECT_EQ(splash->state(), State::Counting);
    EXPECT_TRUE(splash->timer()->isActive()) << "the first activation switches the timer on";
    EXPECT_EQ(splash->timer()->objectName(), "Timer1");

    Tick(*splash, 14);
    EXPECT_EQ(splash.log.calls, 0);
    EXPECT_TRUE(splash->isVisible());

    Tick(*splash, 1);
    EXPECT_EQ(splash.log.calls, 1);
    ASSERT_TRUE(splash.log.window);
    EXPECT_TRUE(splash.log.window->isVisible());
    EXPECT_FALSE(splash.log.splashTickingDuringLoad) << "no ticks while the main window loads";
    // The flag and the timer are separate: the hand-over clears the flag while the timer itself
    // keeps running towards the 20th tick.
    EXPECT_FALSE(splash->SplashTimerOn());
    EXPECT_EQ(splash->state(), State::HandedOver);
    EXPECT_TRUE(splash->timer()->isActive()) << "the count goes on after the load";
    EXPECT_EQ(splash->mainWindow(), splash.log.window.data());

    Tick(*splash, 4);
    EXPECT_TRUE(splash->isVisible());

    Tick(*splash, 1);
    EXPECT_FALSE(splash->isVisible());
    EXPECT_EQ(splash->state(), State::Closed);
    EXPECT_FALSE(splash->timer()->isActive());
    // Running out at the 20th tick resets the count, unlike a click, which leaves it where it was.
    EXPECT_EQ(splash->SplashTicks(), 0);
    EXPECT_EQ(splash.log.calls, 1);
    EXPECT_TRUE(splash.log.window->isVisible()) << "the main window remains alone";
}

// Before the 15th tick the click itself has to bring up the main window; after it the window
// exists already and must not be made again. Both ways end with one factory call.
TEST(SplashClicks, AClickOnThePictureClosesTheSplashAndKeepsTheMainWindow) {
    struct Case {
        const char* when;
        int ticks;
        bool activatedAgain; // after the hand-over: the Held state
    };
    for (const Case& c : {Case{"counting, at once", 0, false}, Case{"counting, after 10 ticks", 10, false},
                          Case{"handed over, after 17 ticks", 17, false}, Case{"held", 16, true}}) {
        SCOPED_TRACE(c.when);
        StartedSplash splash;
        Tick(*splash, c.ticks);
        // A further activation after the hand-over moves the splash to Held and stops its timer,
        // so in this case only the click can still close it.
        if (c.activatedAgain) {
            splash->Activate();
            ASSERT_EQ(splash->state(), State::Held);
            ASSERT_FALSE(splash->timer()->isActive());
        }
        // The point lies within the 800 x 641 picture, and the event goes straight to the splash,
        // not to one of its child widgets.
        QTest::mouseClick(splash.splash.data(), Qt::LeftButton, {}, QPoint(400, 300));
        EXPECT_FALSE(splash->isVisible());
        EXPECT_EQ(splash->state(), State::Closed);
        EXPECT_FALSE(splash->timer()->isActive());
        EXPECT_EQ(splash->SplashTicks(), c.ticks) << "a click does not reset the count";
        EXPECT_EQ(splash.log.calls, 1) << "the main window is shown exactly once";
        ASSERT_TRUE(splash.log.window);
        EXPECT_TRUE(splash.log.window->isVisible());
    }
}

// The first three cases press the left button on a child widget, the last the right button on the
// splash itself. The count must still stand at 3 afterwards, with no main window made.
TEST(SplashClicks, ClicksOffThePictureChangeNothing) {
    struct Case {
        const char* target;
        Qt::MouseButton button;
    };
    for (const Case& c : {Case{"Frame1", Qt::LeftButton}, Case{"Label1", Qt::LeftButton},
                          Case{"labURL", Qt::LeftButton}, Case{"frmSplash", Qt::RightButton}}) {
        SCOPED_TRACE(c.target);
        StartedSplash splash;
        Tick(*splash, 3);
        // findChild looks only at descendants and would not find the splash itself, so its own
        // name is compared first.
        QWidget* target = splash->objectName() == QLatin1String(c.target)
                              ? splash.splash.data()
                              : splash->findChild<QWidget*>(QLatin1String(c.target));
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, c.button, {}, target->rect().center());
        EXPECT_TRUE(splash->isVisible());
        EXPECT_EQ(splash->state(), State::Counting);
        EXPECT_TRUE(splash->timer()->isActive());
        EXPECT_EQ(splash->SplashTicks(), 3);
        EXPECT_EQ(splash.log.calls, 0);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no message of the program's own";
    }
}

// Runs once with the timer still counting and once with it stopped, because the splash must notice
// the closing main window without the help of a tick.
TEST(SplashHeld, ClosingTheMainWindowClosesTheSplashToo) {
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "handed over");
        StartedSplash splash;
        Tick(*splash, 15);
        if (held) {
            splash->Activate();
            ASSERT_EQ(splash->state(), State::Held);
        }
        ASSERT_TRUE(splash.log.window);
        splash.log.window->close();
        // The window is deleted only when pending deletions are processed, so the pointer is
        // checked after this call.
        FlushDeletes();
        EXPECT_FALSE(splash.log.window) << "the main window deletes itself when closed";
        EXPECT_FALSE(splash->isVisible());
        EXPECT_EQ(splash->state(), State::Closed);
        EXPECT_FALSE(AnyWindowVisible()) << "no window is left, so the program ends";
    }
}

// A failed ASSERT here leaves only this helper. Callers that must stop as well wrap the call in
// ASSERT_NO_FATAL_FAILURE.
void ActivateAndWait(QWidget* window) {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 10000));
}

TEST(SplashHeld, ComingBackFromTheMainWindowStopsTheCount) {
    StartedSplash splash;
    Tick(*splash, 15);
    ASSERT_TRUE(splash.log.window);
    // The main window has to become active first; otherwise the splash could still be the active
    // window and activating it would be no change. This test goes through real window activation
    // instead of calling Activate directly.
    ASSERT_NO_FATAL_FAILURE(ActivateAndWait(splash.log.window));
    ASSERT_NO_FATAL_FAILURE(ActivateAndWait(splash.splash.data()));
    EXPECT_EQ(splash->state(), State::Held);
    EXPECT_FALSE(splash->timer()->isActive());
}

TEST(SplashHeld, AMessageBoxDuringTheLoadDoesNotStopTheCount) {
    // The main window's load shows a message box; when it closes the splash is active again. That is
    // no change of form, so the count must go on and close the splash at the 20th tick.
    QPointer<frmSplash> splash;
    QPointer<QWidget> mainWindow;
    // The lambda runs inside the 15th tick and reads the splash through the captured pointer,
    // which is set by then. It returns a value, so a failed wait in it is recorded but does not
    // end the load.
    splash = new frmSplash([&]() -> QWidget* {
        QDialog messageBox;
        messageBox.show();
        ActivateAndWait(&messageBox);
        messageBox.close();
        ActivateAndWait(splash.data());
        mainWindow = new QWidget;
        // Keeps the new window from taking the activation, so the splash stays active after the
        // message box and the only activation under test is the one that follows the box.
        mainWindow->setAttribute(Qt::WA_ShowWithoutActivating);
        mainWindow->show();
        return mainWindow;
    });
    splash->timer()->setInterval(NeverMs);
    splash->setSplashTimerOn(true);
    splash->show();
    Tick(*splash, 15);
    EXPECT_EQ(splash->state(), State::HandedOver);
    EXPECT_TRUE(splash->timer()->isActive());
    Tick(*splash, 5);
    EXPECT_EQ(splash->state(), State::Closed);
    CloseEveryWindow();
    // This main window does not delete itself on closing, so both windows are deleted by hand once
    // they are closed.
    delete splash.data();
    delete mainWindow.data();
}

// Labels draw their text in the WindowText role. The label must exist, since the result of
// findChild is used unchecked.
QColor LinkColour(const frmSplash& splash) {
    return splash.findChild<QLabel*>(QStringLiteral("labURL"))->palette().color(QPalette::WindowText);
}

// Sends the move directly to the widget and handles it before returning, so the result does not
// depend on where the real pointer is. No button is held, which makes it a plain hover.
void MoveOver(QWidget* widget, QPoint pos) {
    QMouseEvent move(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

TEST(SplashStrip, TextsAndTheLinkColourFollowingTheMouse) {
    StartedSplash splash;
    auto* version = splash->findChild<QLabel*>(QStringLiteral("Label1"));
    auto* link = splash->findChild<QLabel*>(QStringLiteral("labURL"));
    auto* frame = splash->findChild<QWidget*>(QStringLiteral("Frame1"));
    ASSERT_TRUE(version && link && frame);
    EXPECT_EQ(version->text(), QStringLiteral("MV61Q温度变送模块调试软件 V1.0"));
    // The link text is 14 spaces, so the label takes up room without showing any characters.
    EXPECT_EQ(link->text(), QString(14, u' '));
    EXPECT_EQ(LinkColour(*splash), QLabel().palette().color(QPalette::WindowText));

    const QColor blue(0, 0, 255);
    const QColor black(0, 0, 0);
    struct Move {
        QWidget* over;
        QPoint at;
        QColor expected;
    };
    // A child under this point would make it the wrong place to test the bare frame, hence the
    // childAt check before the moves.
    const QPoint emptyPartOfFrame(frame->width() - 20, frame->height() - 10);
    ASSERT_EQ(frame->childAt(emptyPartOfFrame), nullptr);
    // The order matters: each black or blue step follows the other colour, so a missing change
    // shows. The version label comes last, right after a blue step, to prove that moving over it
    // leaves the link colour alone.
    for (const Move& m :
         {Move{link, link->rect().center(), blue}, Move{frame, emptyPartOfFrame, black},
          Move{link, link->rect().center(), blue}, Move{version, version->rect().center(), blue}}) {
        SCOPED_TRACE(m.over->objectName().toStdString());
        MoveOver(m.over, m.at);
        EXPECT_EQ(LinkColour(*splash), m.expected);
    }
}

TEST(SplashWindow, BorderlessNoTaskbarCentredPictureUnscaled) {
    StartedSplash splash;
    EXPECT_TRUE(splash->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(splash->windowType(), Qt::Tool) << "a tool window has no taskbar button";
    EXPECT_EQ(splash->size(), QSize(801, 712));
    // Equal minimum and maximum sizes mean that the window cannot be resized.
    EXPECT_EQ(splash->minimumSize(), splash->maximumSize());
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Centres are whole pixels and an even side such as 712 has no middle pixel, so a distance of
    // up to 2 is allowed.
    EXPECT_LE((splash->geometry().center() - screenCentre).manhattanLength(), 2);

    const QImage picture = SplashPicture().toImage();
    ASSERT_EQ(picture.size(), QSize(800, 641));
    const QImage shown = splash->grab().toImage();
    // The window is one pixel wider and 71 pixels taller than the picture. Comparing both outer
    // corners, (0, 0) and (799, 640), and two inner points would reveal a shifted or stretched
    // picture.
    for (QPoint at : {QPoint(0, 0), QPoint(400, 100), QPoint(123, 456), QPoint(799, 640)})
        EXPECT_EQ(shown.pixelColor(at), picture.pixelColor(at)) << at.x() << ',' << at.y();
}

// Uses Main itself and leaves the interval as Main set it, so the real tick length can be checked.
TEST(SplashMain, ShowsTheSplashTickingAndItDeletesItselfWhenClosed) {
    FactoryLog log;
    QPointer<frmSplash> splash = Main(StandInMainWindow(log));
    ASSERT_TRUE(splash);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_TRUE(splash->SplashTimerOn());
    EXPECT_TRUE(splash->timer()->isActive());
    EXPECT_EQ(splash->timer()->interval(), frmSplash::TickIntervalMs);
    Tick(*splash, 20);
    EXPECT_EQ(log.calls, 1);
    // After 20 ticks the splash is closed but its deletion may still be pending. Once that is
    // processed the QPointer must be null, and the test does no delete of its own.
    FlushDeletes();
    EXPECT_FALSE(splash);
    CloseEveryWindow();
}

} // namespace
} // namespace mv61q
