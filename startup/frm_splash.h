#pragma once

// frmSplash: the borderless picture window shown at start. Its 100 ms timer counts ticks; at the
// 15th it shows the main window, at the 20th it closes itself. A click on the picture closes it at
// once (showing the main window first if that has not happened yet).

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QTimer;

namespace mv61q {

// Creates the main window, shows it without waiting and returns it (nullptr if there is none).
// The splash watches the returned window: once it is closed or destroyed the splash closes too.
using MainWindowFactory = std::function<QWidget*()>;

class frmSplash : public QWidget {
    Q_OBJECT
public:
    static constexpr int TickIntervalMs = 100;
    static constexpr int HandOverTick = 15;
    static constexpr int CloseTick = 20;

    enum class State {
        Counting,   // ticking towards the hand-over
        HandedOver, // the main window is shown; ticking towards the close
        Held,       // activated again after the hand-over: the count stopped, it waits for a click
        Closed,     // never shown again
    };

    explicit frmSplash(MainWindowFactory showMainWindow, QWidget* parent = nullptr);
    ~frmSplash() override;

    // Copied into the timer's enabled state at each activation; Main sets it before the first show.
    bool SplashTimerOn() const { return m_splashTimerOn; }
    void setSplashTimerOn(bool on) { m_splashTimerOn = on; }

    int SplashTicks() const { return m_splashTicks; }
    State state() const { return m_state; }
    // The splash's own timer (objectName "Timer1"); running means "enabled".
    QTimer* timer() const { return m_timer; }
    // The window the factory returned, while it exists.
    QWidget* mainWindow() const { return m_mainWindow; }

    // The texts of the strip along the bottom.
    static QString VersionText();
    static QString LinkText();

public slots:
    // One tick of the timer; tests call it directly instead of waiting.
    void Timer1_Timer();
    // Runs when the splash becomes the program's active window (first right after it is shown).
    void Activate();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class Form { None, Splash, Main };

    void HandOver();
    void PictureClick();
    void LinkClick();
    void MainWindowGone();
    bool OnPicture(const QPoint& pos) const;

    MainWindowFactory m_showMainWindow;
    QTimer* m_timer;
    QWidget* m_frame;
    QLabel* m_version;
    QLabel* m_link;
    QPixmap m_picture;
    QPointer<QWidget> m_mainWindow;

    bool m_splashTimerOn = false;
    int m_splashTicks = 0;
    State m_state = State::Counting;
    bool m_shownOnce = false;
    bool m_pressOnPicture = false;
    // The program's form that was active last, so that only a change of form counts as activation
    // (switching back from a message box or from another program does not).
    Form m_lastActiveForm = Form::None;
};

} // namespace mv61q
