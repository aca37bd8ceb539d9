// The main window as the user first sees it: which controls exist where, what they show at start,
// that every text has glyphs and fits, the window's frame, its timers and its load/unload hooks.

#include "frm_main.h"
#include "qt_print.h"
#include "song_font.h"
#include "test_window.h"

#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

namespace mv61q {
namespace {

// Both ends count: Names("CH", 1, 8) gives CH1 to CH8. A first above last gives an empty list.
QStringList Names(const char* prefix, int first, int last) {
    QStringList names;
    for (int i = first; i <= last; ++i)
        names << QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i);
    return names;
}

// Takes the numbers one by one because a frame's buttons are not numbered in a run: Commands({6,
// 7}) gives Command6 and Command7. The order is free, as the test looks each name up by itself.
QStringList Commands(std::initializer_list<int> numbers) {
    QStringList names;
    for (int n : numbers)
        names << QStringLiteral("Command%1").arg(n);
    return names;
}

// Which controls each container holds, by widget class, as the window is meant to be.
struct Holding {
    // Object name of the direct parent. "frmMain" is a marker for the window's client area and is
    // not looked up as a widget name.
    const char* container;
    const char* className;
    QStringList names;
};

// The table is read in both directions: each row must be found in the window, and each named
// control of the window must be in a row. A control added to, renamed in or moved within the
// window therefore needs its row changed here. The frames are listed too, as controls of frmMain.
std::vector<Holding> ExpectedControls() {
    return {
        {"frmMain", "QLabel", {"Label5"}},
        {"frmMain",
         "QGroupBox",
         {"Frame1", "Frame15", "Frame3", "Frame2", "Frame4", "Frame5", "Frame7", "Frame6", "Frame11",
          "Frame24", "Frame23"}},
        {"frmMain", "QPushButton", Commands({4, 5, 61, 59, 23})},
        {"frmMain", "QPlainTextEdit", {"txtMonitor"}},
        {"Frame1", "QComboBox", {"ComboPort", "Combt", "StopBit", "Parity"}},
        {"Frame1", "QPushButton", {"Command1", "cmdClosePort", "cmdOpenPort"}},
        {"Frame15", "QLineEdit", {"Slaveaddr"}},
        {"Frame3", "QLineEdit", Names("CH", 1, 8)},
        {"Frame3", "QPushButton", Commands({8, 9, 10, 11, 31, 30, 29, 28, 12})},
        {"Frame2", "QLineEdit", Names("just", 1, 8)},
        {"Frame2", "QPushButton",
         Commands({24, 3, 2, 13, 14, 15, 16, 17, 18, 38, 39, 37, 36, 35, 34, 33, 32, 19, 22})},
        {"Frame4", "QComboBox", Names("Array_type_CH", 1, 8)},
        {"Frame4", "QPushButton",
         Commands({56, 26, 27, 41, 40, 43, 42, 45, 44, 47, 46, 49, 48, 51, 50, 53, 52, 55, 54})},
        {"Frame5", "QPushButton", Commands({21, 20})},
        {"Frame5", "QLineEdit", {"fhGPRSaddr"}},
        {"Frame7", "QPushButton", Commands({6, 7})},
        {"Frame7", "QComboBox", {"bt"}},
        {"Frame6", "QLineEdit", {"NtcTemp"}},
        {"Frame6", "QPushButton", Commands({25})},
        {"Frame11", "QLineEdit", {"random_ID"}},
        {"Frame11", "QPushButton", Commands({58})},
        {"Frame24", "QPushButton", Commands({64, 65})},
        {"Frame24", "QComboBox", {"usart_stop"}},
        {"Frame23", "QPushButton", Commands({60, 57})},
        {"Frame23", "QComboBox", {"usart_PS"}},
    };
}

// Named widgets of the window, without Qt's own internal parts.
QList<QWidget*> NamedControls(const QWidget& window) {
    QList<QWidget*> named;
    // The search goes through all levels, so controls inside frames are found as well. An empty
    // name drops the edit field inside an editable list, and the prefix drops parts such as the
    // viewport of the text pane.
    for (QWidget* widget : window.findChildren<QWidget*>())
        if (!widget->objectName().isEmpty() && !widget->objectName().startsWith(QLatin1String("qt_")))
            named << widget;
    return named;
}

// The texts a control shows, each of which must render and fit.
QStringList ShownTexts(QWidget* widget) {
    // None of the classes tried here derives from another of them, so the order of the casts does
    // not matter.
    if (auto* button = qobject_cast<QPushButton*>(widget))
        return {button->text()};
    if (auto* label = qobject_cast<QLabel*>(widget))
        return {label->text()};
    if (auto* frame = qobject_cast<QGroupBox*>(widget))
        return {frame->title()};
    if (auto* box = qobject_cast<QLineEdit*>(widget))
        return {box->text()};
    // Split so that each line is measured by itself and the line break is not looked up as a
    // glyph. A text that ends in a line break adds an empty last line, which passes with width 0.
    if (auto* monitor = qobject_cast<QPlainTextEdit*>(widget))
        return monitor->toPlainText().split(u'\n');
    if (auto* list = qobject_cast<QComboBox*>(widget)) {
        // The current text comes first because an editable list can show a text that is none of
        // its entries, as the Array_type_CH lists do at start.
        QStringList texts{list->currentText()};
        for (int i = 0; i < list->count(); ++i)
            texts << list->itemText(i);
        return texts;
    }
    return {};
}

// Room the control's frame, padding or drop-down arrow takes from its text, in pixels.
int ChromeWidth(QWidget* widget) {
    // A fixed allowance: a list 100 pixels wide has room for a text of at most 76 pixels.
    if (qobject_cast<QComboBox*>(widget))
        return 24;
    if (qobject_cast<QGroupBox*>(widget))
        return 16;
    // The difference is what the frame and the scroll bar really take, with 8 pixels more as
    // allowance. It needs a laid-out widget; the caller asks only for visible ones.
    if (auto* monitor = qobject_cast<QPlainTextEdit*>(widget))
        return monitor->width() - monitor->viewport()->width() + 8;
    if (qobject_cast<QLabel*>(widget))
        return 0;
    // Push buttons and line edits end up here.
    return 6;
}

TEST(MainWindowControls, EachControlSitsInItsContainerWithItsKind) {
    testing::TestWindow window;
    QSet<QString> expectedNames;
    for (const Holding& holding : ExpectedControls()) {
        for (const QString& name : holding.names) {
            SCOPED_TRACE(name.toStdString());
            expectedNames.insert(name);
            const QList<QWidget*> found = window.findChildren<QWidget*>(name);
            // Searching for all matches instead of the first reveals a duplicate name. The
            // assertion must stop the test, since found[0] is used next.
            ASSERT_EQ(found.size(), 1) << "exactly one control of this name";
            // inherits() also accepts a subclass of the named class.
            EXPECT_TRUE(found[0]->inherits(holding.className)) << found[0]->metaObject()->className();
            ASSERT_NE(found[0]->parentWidget(), nullptr);
            // The window's own controls sit in its client area, the others in their frames.
            const QWidget* container = std::string_view(holding.container) == "frmMain"
                                           ? window.clientArea()
                                           : window.findChild<QWidget*>(holding.container);
            // Pointers are compared, so the container must be the direct parent and not some outer
            // ancestor. A container that does not exist gives null and fails here, as the parent
            // was just found not to be null.
            EXPECT_EQ(found[0]->parentWidget(), container) << holding.container;
        }
    }
    // The reverse direction: no named control may exist outside the table.
    for (QWidget* widget : NamedControls(window))
        EXPECT_TRUE(expectedNames.contains(widget->objectName()))
            << "unexpected control " << widget->objectName().toStdString();

    // The typed accessor finds controls by name and refuses the wrong class.
    EXPECT_NE(window.control<QPushButton>("Command8"), nullptr);
    EXPECT_NE(window.control<QComboBox>("Array_type_CH8"), nullptr);
    EXPECT_EQ(window.control<QLineEdit>("Command8"), nullptr);
    // Any widget would pass as a QWidget, so null here can only come from the unknown name.
    EXPECT_EQ(window.control<QWidget>("Command66"), nullptr);

    // A control without a font of its own takes the window's, not its frame's.
    struct FontOf {
        const char* name;
        double points;
        bool bold;
    };
    // 14.25 is the window's own size, which the frame test checks. Command8 must have it although
    // Command12, in the same frame, has 10.5.
    for (const FontOf& expected : {FontOf{"Command8", 14.25, false}, FontOf{"Command12", 10.5, false},
                                   FontOf{"Command24", 9, false}, FontOf{"Label5", 27.75, true}}) {
        SCOPED_TRACE(expected.name);
        const QFont font = window.control(expected.name)->font();
        // pointSizeF() keeps the fraction that pointSize() would lose, and gives -1 for a font
        // sized in pixels.
        EXPECT_DOUBLE_EQ(font.pointSizeF(), expected.points);
        EXPECT_EQ(font.bold(), expected.bold);
    }
}

TEST(MainWindowControls, OnlyTheThreeHiddenControlsStayHiddenOnceShown) {
    testing::TestWindow window;
    // isVisible() is false for a child as long as its window is not shown, so without this the
    // comparison below would mean nothing.
    window.show();
    const QSet<QString> hidden{"Command1", "Command4", "Command5"};
    for (QWidget* widget : NamedControls(window)) {
        const QString name = widget->objectName();
        // Comparing for equality checks both sides: a control missing from the set must be
        // visible, and one in the set must not be.
        EXPECT_EQ(widget->isVisible(), !hidden.contains(name)) << name.toStdString();
    }
    window.close();
}

// CLR overlaps the monitor's top edge; a click there reaches the button, not the pane.
TEST(MainWindowControls, ClearButtonStaysOnTopOfTheMonitor) {
    testing::TestWindow window;
    window.show();
    auto* clear = window.control<QPushButton>("Command23");
    const auto* monitor = window.control<QPlainTextEdit>("txtMonitor");
    // Without an overlap there would be no shared point to test, so the test stops here.
    ASSERT_TRUE(clear->geometry().intersects(monitor->geometry()));
    // Both geometries are relative to the client area, the parent of both controls, so they can be
    // intersected directly and the result handed to its childAt().
    const QPoint overlap = clear->geometry().intersected(monitor->geometry()).center();
    // childAt() returns the topmost visible child at the point, which is why the window is shown
    // first. With the pane on top, the result would be the pane's viewport.
    EXPECT_EQ(window.clientArea()->childAt(overlap), clear);
    window.close();
}

// The window is not shown here, so its load has not run and the values are those it has from
// construction.
TEST(MainWindowControls, StartStateOfBoxesAndLists) {
    testing::TestWindow window;
    const QStringList types{"K", "J", "R", "S", "T", "E", "B", "N"};
    const QStringList bauds{"300",   "600",   "1200",  "2400",  "4800",  "9600",
                            "19200", "38400", "43000", "56000", "57600", "115200"};
    // The first two rates are replaced, not removed, so both lists have 12 entries and a rate has
    // the same index in each: "1200" is at index 2 in both.
    const QStringList moduleBauds = QStringList{"不支持", "不支持"} + bauds.mid(2);
    struct ListStart {
        QString name;
        bool editable;
        QString text;
        QStringList entries;
    };
    std::vector<ListStart> lists = {
        {"ComboPort", false, "", {}},
        {"Combt", false, "", bauds},
        {"StopBit", false, "", {"1", "2"}},
        {"Parity", false, "", {"None", "Odd", "Even"}},
        {"bt", false, "", moduleBauds},
        {"usart_stop", false, "", {"1.0", "1.5", "2.0"}},
        {"usart_PS", false, "", {"NONE", "ODD", "EVEN"}},
    };
    // Only an editable list can show a prompt that is not among its entries while its index is -1;
    // the fixed lists above show an empty text then.
    for (const QString& name : Names("Array_type_CH", 1, 8))
        lists.push_back({name, true, "请选择", types});
    for (const ListStart& expected : lists) {
        SCOPED_TRACE(expected.name.toStdString());
        // The temporary byte array lives until the end of this statement, so the pointer is valid
        // for the whole call.
        auto* list = window.control<QComboBox>(expected.name.toLatin1().constData());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->currentIndex(), -1) << "nothing selected";
        EXPECT_EQ(list->isEditable(), expected.editable);
        EXPECT_EQ(list->currentText(), expected.text);
        QStringList entries;
        for (int i = 0; i < list->count(); ++i)
            entries << list->itemText(i);
        EXPECT_EQ(entries, expected.entries);
    }

    QStringList zeroBoxes = Names("just", 1, 8) << "Slaveaddr";
    QStringList emptyBoxes = Names("CH", 1, 8) << "NtcTemp"
                                               << "fhGPRSaddr"
                                               << "random_ID";
    // Goes through the window's boxes rather than the two name lists, so a new named box fails
    // until it is entered in one of them.
    for (QLineEdit* box : window.findChildren<QLineEdit*>()) {
        if (box->objectName().isEmpty())
            continue; // the edit field inside an editable list
        const QString name = box->objectName();
        EXPECT_EQ(box->text(), zeroBoxes.contains(name) ? "0" : "") << name.toStdString();
        EXPECT_TRUE(emptyBoxes.contains(name) || zeroBoxes.contains(name)) << name.toStdString();
        // The mask removes the vertical part of the alignment, which would otherwise make the
        // comparison fail.
        EXPECT_EQ(box->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter) << name.toStdString();
    }

    auto* monitor = window.control<QPlainTextEdit>("txtMonitor");
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(
        monitor->toPlainText(),
        QStringLiteral("本软件不支持43000波特率\n8种热电偶类型可选择，\n正负温测量，温度精确到一位小数点\n"));
    EXPECT_FALSE(monitor->isReadOnly());
    // The bar takes its width from the text even when nothing needs scrolling; ChromeWidth
    // accounts for that through the viewport.
    EXPECT_EQ(monitor->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST(MainWindowControls, EveryTextHasGlyphsAndFitsItsControl) {
    testing::TestWindow window;
    window.show();
    const QStringList songFamilies = SongFamilies();
    for (QWidget* widget : NamedControls(window)) {
        const QString name = widget->objectName();
        SCOPED_TRACE(name.toStdString());
        // QFont::family() returns the family that was asked for; QFontInfo tells which one the
        // system really supplied.
        EXPECT_TRUE(songFamilies.contains(QFontInfo(widget->font()).family()))
            << "resolved to " << QFontInfo(widget->font()).family().toStdString()
            << "; is a CJK serif font such as fonts-arphic-uming installed?";
        const QFontMetrics metrics(widget->font());
        for (const QString& text : ShownTexts(widget)) {
            // Converting to UCS-4 joins surrogate pairs, so a character outside the basic plane is
            // looked up as one.
            for (char32_t ch : text.toUcs4())
                EXPECT_TRUE(metrics.inFontUcs4(ch)) << "no glyph for U+" << std::hex << unsigned(ch);
            // Hidden controls still need their glyphs, but their size is not checked.
            if (!widget->isVisible())
                continue;
            // List entries are measured against the closed list's width, as each can become the
            // text shown there.
            EXPECT_LE(metrics.horizontalAdvance(text) + ChromeWidth(widget), widget->width())
                << '"' << text.toStdString() << '"';
            // The pane holds several lines and scrolls, so the height of one line says nothing
            // about it.
            if (!qobject_cast<QPlainTextEdit*>(widget)) {
                EXPECT_LE(metrics.height(), widget->height()) << '"' << text.toStdString() << '"';
            }
        }
    }
    window.close();
}

TEST(MainWindowFrame, FixedSizeCentredNoMinMaxCaptionWithTrailingBlank) {
    testing::TestWindow window;
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("MV61Q 热电偶型 调试软件 "));
    EXPECT_EQ(window.size(), QSize(685, 693));
    // Minimum and maximum both equal to the current size are what keep the user from resizing the
    // window.
    EXPECT_EQ(window.minimumSize(), window.size());
    EXPECT_EQ(window.maximumSize(), window.size());
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // The distance is the sum of both axes, so one pixel off in each still passes. Centres are
    // whole pixels, and rounding can shift them.
    EXPECT_LE((window.geometry().center() - screenCentre).manhattanLength(), 2);
    EXPECT_TRUE(window.windowIcon().availableSizes().contains(QSize(24, 24)));
    EXPECT_DOUBLE_EQ(window.font().pointSizeF(), 14.25);
    window.close();
}

TEST(MainWindowTimers, ExistStoppedWithTheirIntervals) {
    // As the window is made: its load lends timerPCComm to the port object, which sets its own interval.
    testing::TestWindow window;
    struct TimerStart {
        const char* name;
        int interval;
    };
    // 0 is the interval of a QTimer for which none was set.
    for (const TimerStart& expected :
         {TimerStart{"timerPCComm", 0}, TimerStart{"Timer1", 300}, TimerStart{"Timer2", 300}}) {
        SCOPED_TRACE(expected.name);
        const QTimer& timer = testing::WindowTimer(window, expected.name);
        EXPECT_EQ(timer.interval(), expected.interval);
        EXPECT_FALSE(timer.isActive());
        // Once started, each timer repeats until it is stopped.
        EXPECT_FALSE(timer.isSingleShot());
    }
}

// Records when the hooks run.
class HookedWindow : public testing::TestWindow {
public:
    int loads = 0;
    int unloads = 0;
    // Starts as true so that a load that never ran, or ran too late, fails the check.
    bool visibleDuringLoad = true;

protected:
    // The base hooks are not called from here or from Unload(), so the test counts calls without
    // running their work.
    void Load() override {
        ++loads;
        visibleDuringLoad = isVisible();
    }
    void Unload() override { ++unloads; }
};

TEST(MainWindowHooks, LoadBeforeFirstAppearanceUnloadAtClose) {
    HookedWindow window;
    EXPECT_EQ(window.loads, 0);
    window.show();
    EXPECT_EQ(window.loads, 1);
    EXPECT_FALSE(window.visibleDuringLoad) << "the window appears only after its load";
    // Hiding is not closing: the unload count is still 1 after the close below, so only the close
    // has run Unload().
    window.hide();
    window.show();
    EXPECT_EQ(window.loads, 1) << "showing again is no new load";
    EXPECT_TRUE(window.close());
    EXPECT_EQ(window.unloads, 1);
    window.show();
    EXPECT_EQ(window.loads, 2) << "after a close the window loads afresh";
    window.close();
    // Each close after a load unloads once more, so the hooks stay paired over repeated use of one
    // window object.
    EXPECT_EQ(window.unloads, 2);
}

} // namespace
} // namespace mv61q
