#include "frm_main.h"

#include "app_resources.h"
#include "legible_colour.h"
#include "main_window_layout.h"
#include "message_presenter.h"
#include "port_arbiter.h"
#include "song_font.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace mv61q {

namespace {

constexpr int WindowTimerIntervalMs = 300;

QTimer* MakeTimer(QObject* owner, const char* name, int intervalMs) {
    auto* timer = new QTimer(owner);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(intervalMs);
    return timer;
}

QTimer* MakeSingleShot(QObject* owner, const char* name) {
    QTimer* timer = MakeTimer(owner, name, 0);
    timer->setSingleShot(true);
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

// The list entries in the window's language (numbers and letters come back as they are).
QStringList Entries(const ControlRow& row) {
    QStringList entries;
    for (const char* entry : row.entries)
        entries << frmMain::tr(entry);
    return entries;
}

// The layout's colour, or a lighter or darker shade of it where the theme's background would swallow it.
void SetTextColour(QWidget* widget, int rgb, const QColor& background) {
    QPalette palette = widget->palette();
    const QColor colour = LegibleOn(QColor::fromRgb(static_cast<QRgb>(rgb)), background);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(role, colour);
    widget->setPalette(palette);
}

} // namespace

frmMain::frmMain(SerialLibrary& library, TickClock& clock, MessagePresenter& messages, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_library(library), m_clock(clock), m_messages(messages), timerPCComm(MakeTimer(this, "timerPCComm", 0)),
      Timer1(MakeTimer(this, "Timer1", WindowTimerIntervalMs)),
      Timer2(MakeTimer(this, "Timer2", WindowTimerIntervalMs)), m_answerTimer(MakeSingleShot(this, "AnswerTimer")),
      m_scrollArea(new QScrollArea(this)), m_client(new QWidget) {
    connect(Timer1, &QTimer::timeout, this, &frmMain::Timer1_Timer);
    connect(m_answerTimer, &QTimer::timeout, this, &frmMain::AnswerTimer_Timer);

    const WindowSpec& window = MainWindowSpec();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(tr(window.caption));
    setWindowIcon(AppIcon());
    setFont(SongFont(window.fontPoints));
    const QSize clientSize(TwipsToPixels(window.clientWidthTwips), TwipsToPixels(window.clientHeightTwips));
    m_client->setFixedSize(clientSize);

    QHash<QString, QWidget*> containers;
    for (const ControlRow& row : MainWindowLayout()) {
        QWidget* container = m_client;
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
            widget->setToolTip(tr(row.toolTip));
        if (row.textColour != DefaultColour)
            SetTextColour(widget, row.textColour, palette().color(QPalette::Window));
        if (row.hidden)
            widget->hide();
        if (row.kind == ControlKind::Frame)
            containers.insert(widget->objectName(), widget);
        RememberLayoutText(widget);
    }
    // The layout fills the window exactly; scroll bars appear only when the window is made smaller
    // than its layout to fit on the screen (PlaceOnScreen).
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setWidget(m_client);
    // A button that overlaps a later control (CLR over the monitor's top edge) stays on top and clickable.
    for (QPushButton* button : m_client->findChildren<QPushButton*>())
        button->raise();
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_scrollArea);
    setFixedSize(clientSize);

    ConnectControls();
    SetUpContextMenu();
}

frmMain::~frmMain() {
    // The extras go first, while the window is whole; the panel is not reopened on the way out.
    m_portArbiter->SetPanel({});
    for (const QPointer<QObject>& owner : m_contextOwners)
        delete owner.data();
}

QWidget* frmMain::createControl(const ControlRow& row) {
    const QString text = tr(row.text);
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

void frmMain::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        Retranslate();
        if (m_languageMenu)
            m_languageMenu->setTitle(tr("语言"));
        if (auto* records = findChild<QAction*>(QStringLiteral("moduleRecords"))) // frm_main_extras.cpp
            records->setText(tr("模块档案…"));
    }
    if (event->type() == QEvent::PaletteChange) {
        // A new theme: the coloured texts are fitted to its background again.
        for (const ControlRow& row : MainWindowLayout())
            if (QWidget* widget = control(row.name); widget != nullptr && row.textColour != DefaultColour)
                SetTextColour(widget, row.textColour, palette().color(QPalette::Window));
    }
    QWidget::changeEvent(event);
}

// The texts the layout gives the controls, again in the language now installed. What the user or
// the module put in boxes stays; the monitor's opening lines change only while nothing was added.
void frmMain::Retranslate() {
    setWindowTitle(tr(MainWindowSpec().caption));
    for (const ControlRow& row : MainWindowLayout()) {
        QWidget* widget = control(row.name);
        if (widget == nullptr)
            continue;
        if (row.toolTip != nullptr)
            widget->setToolTip(tr(row.toolTip));
        const QString text = tr(row.text);
        switch (row.kind) {
        case ControlKind::Frame:
            static_cast<QGroupBox*>(widget)->setTitle(text);
            break;
        case ControlKind::Label:
            static_cast<QLabel*>(widget)->setText(text);
            break;
        case ControlKind::Button:
            static_cast<QPushButton*>(widget)->setText(text);
            break;
        case ControlKind::DropDownList:
        case ControlKind::EditableCombo: {
            auto* list = static_cast<QComboBox*>(widget);
            const QStringList entries = Entries(row);
            for (int i = 0; i < list->count() && i < entries.size(); ++i)
                list->setItemText(i, entries[i]);
            if (row.kind == ControlKind::EditableCombo && list->currentIndex() < 0 &&
                list->currentText() == m_layoutTexts.value(widget))
                list->setEditText(text); // still the prompt of the previous language
            break;
        }
        case ControlKind::MultiLineText: {
            auto* box = static_cast<QPlainTextEdit*>(widget);
            if (box->toPlainText() == m_layoutTexts.value(widget))
                box->setPlainText(text);
            break;
        }
        case ControlKind::TextBox:
            break;
        }
        RememberLayoutText(widget);
    }
}

void frmMain::RememberLayoutText(QWidget* widget) {
    if (const auto* box = qobject_cast<QPlainTextEdit*>(widget))
        m_layoutTexts.insert(widget, box->toPlainText());
    else if (const auto* list = qobject_cast<QComboBox*>(widget))
        m_layoutTexts.insert(widget, list->currentText());
}

void frmMain::setVisible(bool visible) {
    if (visible && !m_loaded) {
        m_loaded = true;
        PlaceOnScreen();
        Load();
    }
    QWidget::setVisible(visible);
}

void frmMain::PlaceOnScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect available = screen->availableGeometry();
    // The frame the window system puts around the window: known once the window has been shown,
    // else a title bar of two lines of text and thin borders.
    QMargins frame = frameGeometry() != geometry() && isVisible()
                         ? QMargins(geometry().left() - frameGeometry().left(),
                                    geometry().top() - frameGeometry().top(),
                                    frameGeometry().right() - geometry().right(),
                                    frameGeometry().bottom() - geometry().bottom())
                         : QMargins(4, 2 * fontMetrics().height(), 4, 4);
    const QSize room = available.size().shrunkBy(frame);
    const QSize layout = m_client->size();
    if (layout.width() <= room.width() && layout.height() <= room.height()) {
        // It fits: the fixed layout as it is, centred on the screen.
        setFixedSize(layout);
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, layout, available));
        return;
    }
    // Too large: as much of the layout as fits, with scroll bars for the rest, the whole window
    // inside the available area. A cut in one direction takes a scroll bar's room in the other.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scrollArea);
    QSize shown = layout;
    if (layout.height() > room.height())
        shown.rwidth() += bar;
    if (shown.width() > room.width())
        shown.rheight() += bar;
    // Never smaller than a corner of the layout that can still be scrolled.
    shown = shown.boundedTo(room).expandedTo(QSize(4 * bar, 4 * bar));
    setFixedSize(shown);
    const QRect outer = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, shown.grownBy(frame), available);
    setGeometry(outer.marginsRemoved(frame));
}

void frmMain::closeEvent(QCloseEvent* event) {
    if (m_loaded) {
        m_loaded = false;
        ReleaseScanner(); // it borrows the port object, which the unload releases
        emit closing();
        Unload();
    }
    event->accept();
}

} // namespace mv61q
