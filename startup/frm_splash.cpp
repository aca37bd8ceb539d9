#include "frm_splash.h"

#include "app_resources.h"
#include "shell_open.h"
#include "song_font.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QTimer>

namespace mv61q {

namespace {

constexpr TwipsRect ClientArea{0, 0, 12015, 10680};
constexpr TwipsRect FrameStrip{0, 9630, 12030, 1005};
constexpr TwipsRect VersionLabel{135, 270, 7260, 285};
constexpr TwipsRect LinkLabel{6090, 540, 1260, 180};
constexpr double StripFontPoints = 9;

} // namespace

QString frmSplash::VersionText() {
    // The title, one blank, the version.
    return tr("MV61Q温度变送模块调试软件") + QLatin1Char(' ') + QStringLiteral("V1.0");
}

QString frmSplash::LinkText() {
    return QString(14, u' ');
}

frmSplash::frmSplash(MainWindowFactory showMainWindow, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), m_showMainWindow(std::move(showMainWindow)),
      m_timer(new QTimer(this)), m_frame(new QGroupBox(tr("版权信息"), this)),
      m_version(new QLabel(QStringLiteral("Label1"), m_frame)), m_link(new QLabel(LinkText(), m_frame)),
      m_picture(SplashPicture()) {
    setObjectName(QStringLiteral("frmSplash"));
    setWindowTitle(QStringLiteral("Form1"));
    // A tool window has no taskbar button, and Qt would not count it as a window of the program; it
    // does count: closing it while it is the only window ends the program.
    setAttribute(Qt::WA_QuitOnClose, true);
    setFixedSize(PixelRect(ClientArea).size());
    setFont(SongFont(StripFontPoints));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry())
                 .topLeft());

    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(TickIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &frmSplash::Timer1_Timer);

    m_frame->setObjectName(QStringLiteral("Frame1"));
    m_frame->setGeometry(PixelRect(FrameStrip));
    m_frame->setMouseTracking(true);
    m_frame->installEventFilter(this);

    m_version->setObjectName(QStringLiteral("Label1"));
    m_version->setGeometry(PixelRect(VersionLabel));
    m_version->setFont(SongFont(StripFontPoints));
    m_version->setText(VersionText());

    m_link->setObjectName(QStringLiteral("labURL"));
    m_link->setFont(SongFont(StripFontPoints));
    m_link->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_link->move(PixelRect(LinkLabel).topLeft());
    m_link->adjustSize(); // the label is as wide as its caption
    m_link->setMouseTracking(true);
    m_link->installEventFilter(this);
}

frmSplash::~frmSplash() = default;

void frmSplash::Activate() {
    if (m_state == State::Closed)
        return;
    if (m_splashTimerOn) {
        if (!m_timer->isActive())
            m_timer->start();
        return;
    }
    m_timer->stop();
    if (m_state == State::HandedOver)
        m_state = State::Held;
}

void frmSplash::Timer1_Timer() {
    if (m_state == State::Closed)
        return;
    ++m_splashTicks;
    if (m_splashTicks == HandOverTick) {
        m_splashTimerOn = false;
        HandOver();
    } else if (m_splashTicks == CloseTick) {
        m_timer->stop();
        m_splashTicks = 0;
        close();
    }
}

void frmSplash::HandOver() {
    if (m_state != State::Counting)
        return;
    m_state = State::HandedOver;
    // The main window's load may open a message box and so run the event loop; the splash does not
    // tick meanwhile, so it cannot close itself underneath the load. The count resumes afterwards.
    const bool ticking = m_timer->isActive();
    m_timer->stop();
    m_mainWindow = m_showMainWindow ? m_showMainWindow() : nullptr;
    if (m_mainWindow) {
        m_mainWindow->installEventFilter(this);
        connect(m_mainWindow, &QObject::destroyed, this, &frmSplash::MainWindowGone);
        if (m_mainWindow->isActiveWindow())
            m_lastActiveForm = Form::Main;
    }
    if (ticking && m_state == State::HandedOver)
        m_timer->start();
}

void frmSplash::PictureClick() {
    m_timer->stop();
    // Skipping the wait must not lose the program: before the hand-over the main window is shown first.
    HandOver();
    close();
}

void frmSplash::LinkClick() {
    ShellOpen(m_link->text(), QString(), ShowNoActivate);
}

void frmSplash::MainWindowGone() {
    // The program ends with its main window; a splash still on screen goes with it.
    if (m_state != State::Closed)
        close();
}

bool frmSplash::OnPicture(const QPoint& pos) const {
    return rect().contains(pos) && childAt(pos) == nullptr;
}

bool frmSplash::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        if (m_lastActiveForm == Form::Main)
            Activate();
        m_lastActiveForm = Form::Splash;
    }
    return QWidget::event(event);
}

bool frmSplash::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_link) {
        if (event->type() == QEvent::MouseMove) {
            QPalette palette = m_link->palette();
            palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
            m_link->setPalette(palette);
            return true; // the frame underneath must not see it and turn the text black
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && m_link->rect().contains(mouse->position().toPoint()))
                LinkClick();
            return true;
        }
    } else if (watched == m_frame && event->type() == QEvent::MouseMove) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_frame->childAt(mouse->position().toPoint()) == nullptr) {
            QPalette palette = m_link->palette();
            palette.setColor(QPalette::WindowText, QColor(0, 0, 0));
            m_link->setPalette(palette);
        }
    } else if (watched == m_mainWindow.data()) {
        if (event->type() == QEvent::WindowActivate)
            m_lastActiveForm = Form::Main;
        // A hide by the program (not a spontaneous one by the window system) means it was closed.
        else if (event->type() == QEvent::Hide && !event->spontaneous())
            MainWindowGone();
    }
    return QWidget::eventFilter(watched, event);
}

void frmSplash::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // The first activation, even where the window system does not activate a frameless tool window.
    m_lastActiveForm = Form::Splash;
    Activate();
}

void frmSplash::closeEvent(QCloseEvent* event) {
    m_timer->stop();
    m_state = State::Closed;
    if (m_mainWindow)
        m_mainWindow->removeEventFilter(this);
    QWidget::closeEvent(event);
}

void frmSplash::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture); // unscaled, from the top-left corner
}

void frmSplash::mousePressEvent(QMouseEvent* event) {
    m_pressOnPicture = event->button() == Qt::LeftButton && OnPicture(event->position().toPoint());
}

void frmSplash::mouseReleaseEvent(QMouseEvent* event) {
    const bool click =
        m_pressOnPicture && event->button() == Qt::LeftButton && OnPicture(event->position().toPoint());
    m_pressOnPicture = false;
    if (click)
        PictureClick();
}

} // namespace mv61q
