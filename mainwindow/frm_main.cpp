#include "frm_main.h"

#include "main_window_layout.h"
#include "message_presenter.h"
#include "resources/app_resources.h"
#include "scanner/cautocomm.h"     // [scanner]
#include "scanner/scan_handlers.h" // [scanner]
#include "song_font.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>

namespace mv61q {

namespace {

constexpr int WindowTimerIntervalMs = 300;

QTimer* MakeTimer(QObject* owner, const char* name, int intervalMs) {
    auto* timer = new QTimer(owner);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(intervalMs);
    return timer;
}

Qt::Alignment HorizontalAlignment(TextAlign align) {
    switch (align) {
    case TextAlign::Centre:
        return Qt::AlignHCenter;
    case TextAlign::Right:
        return Qt::AlignRight;
    case TextAlign::Left:
        break;
    }
    return Qt::AlignLeft;
}

QStringList Entries(const ControlRow& row) {
    QStringList entries;
    for (const char* entry : row.entries)
        entries << QString::fromUtf8(entry);
    return entries;
}

void SetTextColour(QWidget* widget, int rgb) {
    QPalette palette = widget->palette();
    const QColor colour = QColor::fromRgb(static_cast<QRgb>(rgb));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(role, colour);
    widget->setPalette(palette);
}

} // namespace

frmMain::frmMain(SerialLibrary& library, TickClock& clock, MessagePresenter& messages, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      timerPCComm(MakeTimer(this, "timerPCComm", 0)),
      Timer1(MakeTimer(this, "Timer1", WindowTimerIntervalMs)),
      Timer2(MakeTimer(this, "Timer2", WindowTimerIntervalMs)), m_library(library), m_clock(clock),
      m_messages(messages) {
    // First listener of Timer1: on every tick the window's handler runs before any other (the port
    // scanner, which re-arms the timer in its own handler, connects later).
    connect(Timer1, &QTimer::timeout, this, &frmMain::Timer1_Timer);

    const WindowSpec& window = MainWindowSpec();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QString::fromUtf8(window.caption));
    setWindowIcon(AppIcon());
    setFont(SongFont(window.fontPoints));
    setFixedSize(TwipsToPixels(window.clientWidthTwips), TwipsToPixels(window.clientHeightTwips));

    QHash<QString, QWidget*> containers;
    for (const ControlRow& row : MainWindowLayout()) {
        QWidget* container = this;
        if (row.parent != nullptr) {
            container = containers.value(QString::fromLatin1(row.parent));
            if (container == nullptr)
                qFatal("main window layout: %s is placed in %s, which comes later or does not exist",
                       row.name, row.parent);
        }
        QWidget* widget = createControl(row);
        widget->setParent(container);
        widget->setObjectName(QString::fromLatin1(row.name));
        widget->setGeometry(PixelRect(row.geometry));
        // Controls without a font of their own take the window's, not their frame's.
        widget->setFont(row.fontPoints > 0 ? SongFont(row.fontPoints, row.bold) : font());
        if (row.toolTip != nullptr)
            widget->setToolTip(QString::fromUtf8(row.toolTip));
        if (row.textColour != DefaultColour)
            SetTextColour(widget, row.textColour);
        if (row.hidden)
            widget->hide();
        if (row.kind == ControlKind::Frame)
            containers.insert(widget->objectName(), widget);
    }
    // A button that overlaps a later control (CLR over the monitor's top edge) stays on top and clickable.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->raise();
    ConnectControls();
    // [scanner] The hidden scan button.
    connect(control<QPushButton>("Command1"), &QPushButton::clicked, this, [this] { Command1_Click(*this); });
}

frmMain::~frmMain() = default;

QWidget* frmMain::createControl(const ControlRow& row) {
    const QString text = QString::fromUtf8(row.text);
    switch (row.kind) {
    case ControlKind::Frame:
        return new QGroupBox(text);
    case ControlKind::Label: {
        auto* label = new QLabel(text);
        label->setAlignment(HorizontalAlignment(row.align) | Qt::AlignTop);
        return label;
    }
    case ControlKind::TextBox: {
        auto* box = new QLineEdit(text);
        box->setAlignment(HorizontalAlignment(row.align) | Qt::AlignVCenter);
        return box;
    }
    case ControlKind::MultiLineText: {
        auto* box = new QPlainTextEdit;
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        box->setPlainText(text);
        return box;
    }
    case ControlKind::Button:
        return new QPushButton(text);
    case ControlKind::DropDownList: {
        auto* list = new QComboBox;
        list->addItems(Entries(row));
        list->setCurrentIndex(-1);
        return list;
    }
    case ControlKind::EditableCombo: {
        auto* combo = new QComboBox;
        combo->setEditable(true);
        // Typed text stays as typed: it neither completes to an entry nor becomes a new entry.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setCompleter(nullptr);
        combo->addItems(Entries(row));
        combo->setCurrentIndex(-1);
        combo->setEditText(text);
        return combo;
    }
    }
    qFatal("main window layout: %s has an unknown kind", row.name);
}

void frmMain::setVisible(bool visible) {
    if (visible && !m_loaded) {
        m_loaded = true;
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            setGeometry(
                QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
        oAC = std::make_unique<cAutoComm>(); // [scanner] created at load, before the port object
        Load();
    }
    QWidget::setVisible(visible);
}

void frmMain::closeEvent(QCloseEvent* event) {
    if (m_loaded) {
        m_loaded = false;
        oAC.reset(); // [scanner] released at unload, before the port object
        Unload();
    }
    event->accept();
}

} // namespace mv61q
