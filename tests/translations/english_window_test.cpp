// The window in English: every text a user sees, in the layout, in message boxes and in the monitor,
// comes from the translation (no Chinese left), fits its control, and the language can change while
// the window is open, its context menu and an open live monitor with it. The splash's texts and the
// extras' windows too. Texts built at run time are watched as they are translated: every English
// test fails on a Chinese text that the translation had nothing for, wherever it was built.

#include "bus_scan_dialog.h"
#include "calibration_dialog.h"
#include "extras_menu.h"
#include "frm_splash.h"
#include "language.h"
#include "live_monitor_window.h"
#include "profile_dialog.h"
#include "tool_fixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMutex>
#include <QStyle>
#include <QTableWidget>
#include <QTranslator>

#include <algorithm>

namespace mv61q::testing {
namespace {

// As the window's menu does: the window hears of it from the event loop.
void SwitchTo(Language language) {
    ASSERT_TRUE(InstallLanguage(language));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

bool HasChinese(const QString& text) {
    for (const QChar c : text)
        if (c.script() == QChar::Script_Han || (c.unicode() >= 0x3000 && c.unicode() <= 0x303F) ||
            (c.unicode() >= 0xFF00 && c.unicode() <= 0xFFEF))
            return true;
    return false;
}

// Every text of `root` and its controls that a user can see: titles, captions, box contents, list
// entries, tooltips. Each as "objectName: text".
QStringList VisibleTexts(const QWidget& root) {
    QStringList texts;
    auto add = [&texts](const QWidget& widget, const QString& text) {
        if (!text.isEmpty())
            texts << widget.objectName() + QStringLiteral(": ") + text;
    };
    add(root, root.windowTitle());
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    for (const QWidget* widget : widgets) {
        add(*widget, widget->toolTip());
        if (const auto* frame = qobject_cast<const QGroupBox*>(widget))
            add(*widget, frame->title());
        else if (const auto* label = qobject_cast<const QLabel*>(widget))
            add(*widget, label->text());
        else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            add(*widget, button->text());
        else if (const auto* box = qobject_cast<const QLineEdit*>(widget))
            add(*widget, box->text());
        else if (const auto* pane = qobject_cast<const QPlainTextEdit*>(widget))
            add(*widget, pane->toPlainText());
        else if (const auto* list = qobject_cast<const QComboBox*>(widget)) {
            add(*widget, list->currentText());
            for (int i = 0; i < list->count(); ++i)
                add(*widget, list->itemText(i));
        }
    }
    return texts;
}

QStringList Untranslated(const QStringList& texts) {
    QStringList left;
    for (const QString& text : texts)
        if (HasChinese(text))
            left << text;
    return left;
}

// Installed before the program's translation, so asked only after it found nothing: records every
// Chinese text looked up while English is installed, with its context.
class MissingTranslations : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char*, int) const override {
        const QString text = QString::fromUtf8(source);
        if (InstalledLanguage() == Language::English && HasChinese(text)) {
            const QMutexLocker lock(&m_mutex);
            m_missing << QStringLiteral("%1: %2").arg(QString::fromUtf8(context), text);
        }
        return {};
    }
    bool isEmpty() const override { return false; }
    QStringList Missing() const {
        const QMutexLocker lock(&m_mutex);
        return m_missing;
    }

private:
    mutable QMutex m_mutex;
    mutable QStringList m_missing;
};

class EnglishWindow : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        ASSERT_TRUE(InstallLanguage(Language::Chinese));
        QCoreApplication::installTranslator(&missing);
        ASSERT_TRUE(InstallLanguage(Language::English));
    }
    void TearDown() override {
        ToolTest::TearDown();
        InstallLanguage(Language::Chinese);
        QCoreApplication::removeTranslator(&missing);
        EXPECT_EQ(missing.Missing(), QStringList()) << "texts built at run time without a translation";
    }
    // Every message box so far and the monitor, with no Chinese in them.
    void ExpectEnglishSoFar() {
        for (const ShownMessage& shown : window->messages.shown) {
            EXPECT_FALSE(HasChinese(shown.title)) << shown.title.toStdString();
            EXPECT_FALSE(HasChinese(shown.text)) << shown.text.toStdString();
        }
        EXPECT_FALSE(HasChinese(Monitor())) << Monitor().toStdString();
    }
    // The texts of the window's context menu: each entry and the language submenu's title.
    QStringList MenuTexts() const {
        QStringList texts;
        for (const QAction* entry : window->clientArea()->actions())
            texts << (entry->menu() ? entry->menu()->title() : entry->text());
        return texts;
    }
    static QStringList HeaderTexts(const QTableWidget& table) {
        QStringList texts;
        for (int c = 0; c < table.columnCount(); ++c)
            texts << table.horizontalHeaderItem(c)->text();
        return texts;
    }

    MissingTranslations missing;
};

TEST_F(EnglishWindow, EveryTextOfTheLayoutIsTranslated) {
    Load({1});
    const QStringList texts = VisibleTexts(*window);
    EXPECT_EQ(Untranslated(texts), QStringList());
    // A few that tell the translation is the right one.
    EXPECT_EQ(window->control<QPushButton>("cmdOpenPort")->text(), "Open");
    EXPECT_EQ(window->control<QGroupBox>("Frame3")->title(), "Temperature (℃)");
    EXPECT_EQ(window->control<QComboBox>("Array_type_CH1")->currentText(), "Choose");
    EXPECT_EQ(window->windowTitle(), "MV61Q Thermocouple Setup Tool ");
}

// Each caption fits its control in the fixed layout: frames their title, buttons and labels their
// text, lists their longest entry beside the arrow. With MV61Q_SCREENSHOT_DIR set, the window is saved
// there as english.png to look at.
TEST_F(EnglishWindow, EveryCaptionFitsItsControl) {
    Load({1});
    if (const QString directory = qEnvironmentVariable("MV61Q_SCREENSHOT_DIR"); !directory.isEmpty())
        window->grab().save(QDir(directory).filePath(QStringLiteral("english.png")));
    QStringList tooWide;
    for (const QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->isHidden() || widget->objectName().isEmpty())
            continue;
        const QFontMetrics metrics(widget->font());
        int need = 0;
        int room = widget->width();
        if (const auto* frame = qobject_cast<const QGroupBox*>(widget)) {
            need = metrics.horizontalAdvance(frame->title());
            room -= 16; // the frame's line on both sides of the title
        } else if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
            need = metrics.horizontalAdvance(button->text());
            room -= 4;
        } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            need = metrics.horizontalAdvance(label->text());
        } else if (const auto* list = qobject_cast<const QComboBox*>(widget)) {
            for (int i = 0; i < list->count(); ++i)
                need = std::max(need, metrics.horizontalAdvance(list->itemText(i)));
            if (list->isEditable())
                need = std::max(need, metrics.horizontalAdvance(list->currentText()));
            room -= list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4; // the arrow
        } else {
            continue;
        }
        if (need > room)
            tooWide << QStringLiteral("%1 needs %2 px, has %3").arg(widget->objectName()).arg(need).arg(room);
    }
    EXPECT_EQ(tooWide, QStringList());
}

// Message boxes and monitor entries: a press on a closed port, a refused press, a refused Open,
// traffic with a temperature error and a refusal by the module, the communication reset.
TEST_F(EnglishWindow, MessagesAndMonitorEntriesAreTranslated) {
    Load({1});
    Press("Command8"); // closed port
    ASSERT_EQ(window->messages.shown.size(), 1u);
    EXPECT_EQ(window->messages.shown[0].text, "The port is not open!");
    EXPECT_EQ(window->messages.shown[0].title, "MV61Q Setup Tool");
    Select("ComboPort", "COM1");
    Select("Combt", "43000");
    Press("cmdOpenPort");
    ASSERT_EQ(window->messages.shown.size(), 2u);
    EXPECT_TRUE(window->messages.shown[1].text.startsWith("43000 baud cannot be set"));

    OpenPort(1);
    SetText("Slaveaddr", "x"); // refused: no station
    Press("Command8");
    SetText("Slaveaddr", "1");
    SetText("just3", "9999"); // refused: the offset names its channel
    Press("Command15");
    ASSERT_EQ(window->messages.shown.size(), 4u);
    EXPECT_EQ(window->messages.shown[3].text, "CH3 offset must be a number from -3276.8 to 3276.7");
    Press("Command8");
    ASSERT_TRUE(Answer(WithCrc("01 03 02 F8 00"))); // the open-circuit value
    EXPECT_EQ(Shown("CH1"), "Error");
    Press("Command8");
    ASSERT_TRUE(Answer(WithCrc("01 83 02")));
    EXPECT_TRUE(Entries().contains("Sent: \n")) << Entries().toStdString();
    EXPECT_TRUE(Entries().contains("Received: \n")) << Entries().toStdString();
    EXPECT_TRUE(Entries().contains("Module refused: illegal data address (02)\n")) << Entries().toStdString();
    Press("Command61");
    ASSERT_TRUE(Answer(WithCrc("01 06 01 09 A5 5A")));
    EXPECT_EQ(window->messages.shown.back().text, "Reset done");
    Press("Command8");
    EndWaiting();
    EXPECT_TRUE(Entries().contains("No answer: \n")) << Entries().toStdString();
    ExpectEnglishSoFar();
}

TEST_F(EnglishWindow, NoPortFoundIsToldInEnglish) {
    Load({});
    ASSERT_EQ(window->messages.shown.size(), 1u);
    EXPECT_EQ(window->messages.shown[0].title, "Warning");
    EXPECT_EQ(window->messages.shown[0].text, "No serial port found!");
}

// The menu's choice reaches an open window: the layout's texts follow, what the user typed and the
// monitor's entries stay.
TEST_F(EnglishWindow, TheLanguageChangesWhileTheWindowIsOpen) {
    SwitchTo(Language::Chinese);
    Load({1});
    const QStringList chinese = VisibleTexts(*window);
    SetText("Slaveaddr", "7");
    SwitchTo(Language::English);
    EXPECT_EQ(Untranslated(VisibleTexts(*window)), QStringList());
    EXPECT_EQ(Shown("Slaveaddr"), "7");
    EXPECT_EQ(window->control<QPushButton>("Command8")->text(), "Read CH1");
    OpenPort(1);
    Press("Command8");
    const QString entries = Entries();
    SwitchTo(Language::Chinese);
    EXPECT_EQ(window->control<QPushButton>("Command8")->text(), "读取CH1");
    EXPECT_EQ(window->windowTitle(), "MV61Q 热电偶型 调试软件 ");
    EXPECT_TRUE(Monitor().endsWith(entries)) << "the monitor's entries stay as they were";
    SetText("Slaveaddr", "0");
    // Back to the Chinese of the layout, apart from what the traffic and the choices changed.
    const QStringList changed{"txtMonitor: ", "CH1: ", "ComboPort: ", "Combt: "};
    for (const QString& text : VisibleTexts(*window)) {
        const bool layoutText =
            std::none_of(changed.begin(), changed.end(), [&](const QString& name) { return text.startsWith(name); });
        EXPECT_TRUE(!layoutText || chinese.contains(text)) << text.toStdString();
    }
}

TEST_F(EnglishWindow, TheSplashSpeaksEnglish) {
    frmSplash splash([]() -> QWidget* { return nullptr; });
    EXPECT_EQ(Untranslated(VisibleTexts(splash)), QStringList());
    EXPECT_EQ(splash.findChild<QGroupBox*>(QStringLiteral("Frame1"))->title(), "Copyright");
    EXPECT_EQ(splash.findChild<QLabel*>(QStringLiteral("Label1"))->text(),
              "MV61Q Temperature Transmitter Setup Tool V1.0");
}

// The context menu and an open live monitor change with the language; what the monitor shows stays.
TEST_F(EnglishWindow, TheContextMenuAndAnOpenLiveMonitorFollowTheLanguage) {
    SwitchTo(Language::Chinese);
    Load({1});
    const QStringList chineseMenu = MenuTexts();
    EXPECT_EQ(chineseMenu.front(), "自动检测串口和波特率");
    ContextEntry(*window, "liveMonitor").trigger();
    livemonitor::LiveMonitorWindow* monitor = TopLevel<livemonitor::LiveMonitorWindow>();
    ASSERT_NE(monitor, nullptr);
    monitor->findChild<QLineEdit*>("stations")->setText("1,5");
    auto* span = monitor->findChild<QComboBox*>("span");
    span->setCurrentIndex(4);

    SwitchTo(Language::English);
    EXPECT_EQ(Untranslated(MenuTexts()), QStringList());
    EXPECT_EQ(MenuTexts().front(), "Find port and baud rate");
    EXPECT_EQ(MenuTexts().back(), "Language");
    EXPECT_EQ(Untranslated(VisibleTexts(*monitor)), QStringList());
    EXPECT_EQ(Untranslated(HeaderTexts(monitor->table())), QStringList());
    EXPECT_EQ(monitor->windowTitle(), "Live monitor");
    EXPECT_EQ(span->currentText(), "1 h");
    EXPECT_EQ(monitor->findChild<QLineEdit*>("stations")->text(), "1,5");

    SwitchTo(Language::Chinese);
    EXPECT_EQ(MenuTexts(), chineseMenu);
    EXPECT_EQ(monitor->windowTitle(), "实时监测");
    EXPECT_EQ(span->currentText(), "1小时");
    EXPECT_EQ(HeaderTexts(monitor->table()).front(), "站号");
}

// The extras' windows and their refusals, as a user reaches them from the menu in English: no Chinese
// in what they show or say.
TEST_F(EnglishWindow, TheExtrasSpeakEnglish) {
    Load({1});
    Select("ComboPort", "COM1");
    Select("Combt", "9600");
    SetText("Slaveaddr", "1");
    ContextEntry(*window, "liveMonitor").trigger();
    livemonitor::LiveMonitorWindow* monitor = TopLevel<livemonitor::LiveMonitorWindow>();
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->findChild<QComboBox*>("span")->itemText(0), "1 min");
    for (const auto& [stations, interval] : {std::pair{"0", "1"}, {"1,1", "1"}, {"1", "0.1"}}) {
        monitor->findChild<QLineEdit*>("stations")->setText(stations);
        monitor->findChild<QLineEdit*>("interval")->setText(interval);
        EXPECT_FALSE(monitor->StartMonitor()) << stations;
    }
    EXPECT_EQ(Untranslated(VisibleTexts(*monitor)), QStringList());
    monitor->close();

    ContextEntry(*window, "busScan").trigger();
    auto* scan = window->findChild<BusScanDialog*>();
    ASSERT_NE(scan, nullptr) << (window->messages.shown.empty() ? "" : window->messages.shown.back().text.toStdString());
    EXPECT_EQ(Untranslated(VisibleTexts(*scan)), QStringList());
    delete scan;

    for (const char* entry : {"saveProfile", "applyProfile", "compareProfile"}) {
        ContextEntry(*window, entry).trigger();
        auto* profile = window->findChild<ProfileDialog*>();
        ASSERT_NE(profile, nullptr) << entry;
        EXPECT_EQ(Untranslated(VisibleTexts(*profile)), QStringList()) << entry;
        profile->SetPath(QDir::temp().filePath("no/such/folder/profile.json"));
        EXPECT_FALSE(profile->Run()) << entry;
        delete profile;
    }

    ContextEntry(*window, "calibrate").trigger();
    auto* calibration = window->findChild<calibration::CalibrationDialog*>();
    ASSERT_NE(calibration, nullptr);
    EXPECT_EQ(Untranslated(VisibleTexts(*calibration)), QStringList());
    delete calibration;

    SetText("Slaveaddr", "x"); // no station: the extras refuse with the panel's reason
    ContextEntry(*window, "busScan").trigger();
    ASSERT_FALSE(window->messages.shown.empty());
    ExpectEnglishSoFar();
}

} // namespace
} // namespace mv61q::testing
