// The choice of language: --lang, the remembered choice, and the translation built into the program.

#include "language.h"
#include "message_presenter.h"
#include "settings_store.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

namespace mv61q {
namespace {

TEST(LanguageArguments, LangChoosesAndAnythingWrongIsAnError) {
    struct Case {
        QStringList arguments;
        std::optional<Language> language;
        bool error;
    };
    const Case cases[] = {
        {{"mv61q"}, std::nullopt, false},
        {{"mv61q", "--lang", "en"}, Language::English, false},
        {{"mv61q", "--lang=zh"}, Language::Chinese, false},
        {{"mv61q", "--lang", "EN"}, Language::English, false},
        {{"mv61q", "--lang", "en", "--lang", "zh"}, Language::Chinese, false}, // the last one counts
        {{"mv61q", "-style", "fusion"}, std::nullopt, false},                 // other arguments are Qt's
        {{"mv61q", "--lang"}, std::nullopt, true},
        {{"mv61q", "--lang", "fr"}, std::nullopt, true},
        {{"mv61q", "--lang="}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_EQ(LanguageFromArguments(c.arguments, error), c.language) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(!error.isEmpty(), c.error) << c.arguments.join(' ').toStdString() << ": " << error.toStdString();
    }
}

TEST(LanguageRemembered, TheMenusChoiceOutlivesTheProgramAndGarbageIsIgnored) {
    auto settings = OpenSettings();
    settings->remove(QStringLiteral("Window"));
    EXPECT_EQ(RememberedLanguage(*settings), std::nullopt);
    RememberLanguage(*settings, Language::English);
    EXPECT_EQ(RememberedLanguage(*OpenSettings()), Language::English);
    RememberLanguage(*settings, Language::Chinese);
    EXPECT_EQ(RememberedLanguage(*OpenSettings()), Language::Chinese);
    settings->setValue(QStringLiteral("Window/Language"), QStringLiteral("klingon"));
    EXPECT_EQ(RememberedLanguage(*settings), std::nullopt);
    settings->remove(QStringLiteral("Window"));
}

TEST(LanguageInstalled, EnglishComesFromTheBuiltInTranslationAndChineseIsTheSourceItself) {
    ASSERT_TRUE(InstallLanguage(Language::English));
    EXPECT_EQ(InstalledLanguage(), Language::English);
    EXPECT_EQ(QCoreApplication::translate("mv61q::frmMain", "打开"), "Open");
    ASSERT_TRUE(InstallLanguage(Language::Chinese));
    EXPECT_EQ(InstalledLanguage(), Language::Chinese);
    EXPECT_EQ(QCoreApplication::translate("mv61q::frmMain", "打开"), "打开");
}

// Qt's own texts follow the language: the window's message boxes (the real presenter) say 确定 in the
// Chinese window and OK in the English one.
TEST(LanguageInstalled, AMessageBoxsButtonSpeaksTheWindowsLanguage) {
    const struct {
        Language language;
        const char* ok;
    } cases[] = {{Language::Chinese, "确定"}, {Language::English, "OK"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(InstallLanguage(c.language));
        QString shown;
        QTimer look; // the box is modal: its button is read, and the box closed, from inside
        QObject::connect(&look, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                    shown = box->button(QMessageBox::Ok)->text().remove(u'&');
                    look.stop();
                    box->accept();
                }
        });
        look.start(10);
        QtMessagePresenter().Show(nullptr, QStringLiteral("mv61q"), QStringLiteral("text"),
                                  MessagePresenter::Icon::Information);
        EXPECT_EQ(shown, QString::fromUtf8(c.ok));
    }
    InstallLanguage(Language::Chinese);
}

// The window's menu: English from it is installed at once and remembered; the entry in use is checked.
TEST(LanguageMenu, AChoiceIsInstalledAndRemembered) {
    for (const Language language : {Language::English, Language::Chinese}) {
        QMenu menu;
        AddLanguageMenu(menu);
        auto* entry = menu.findChild<QAction*>(QStringLiteral("Language_") + LanguageCode(language));
        ASSERT_NE(entry, nullptr);
        EXPECT_FALSE(entry->isChecked());
        entry->trigger();
        EXPECT_EQ(InstalledLanguage(), language);
        EXPECT_EQ(RememberedLanguage(*OpenSettings()), language);
    }
    OpenSettings()->remove(QStringLiteral("Window"));
}

} // namespace
} // namespace mv61q
