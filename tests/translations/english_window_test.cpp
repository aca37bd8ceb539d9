// The window in English: every text a user sees, in the layout, in message boxes and in the monitor,
// comes from the translation (no Chinese left), fits its control, and the language can change while
// the window is open. The splash's texts too.

#include "startup/frm_splash.h"
#include "startup/language.h"
#include "tool_fixture.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>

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

class EnglishWindow : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        ASSERT_TRUE(InstallLanguage(Language::English));
    }
    void TearDown() override {
        ToolTest::TearDown();
        InstallLanguage(Language::Chinese);
    }
    // Every message box so far and the monitor, with no Chinese in them.
    void ExpectEnglishSoFar() {
        for (const ShownMessage& shown : window->messages.shown) {
            EXPECT_FALSE(HasChinese(shown.title)) << shown.title.toStdString();
            EXPECT_FALSE(HasChinese(shown.text)) << shown.text.toStdString();
        }
        EXPECT_FALSE(HasChinese(Monitor())) << Monitor().toStdString();
    }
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

} // namespace
} // namespace mv61q::testing
