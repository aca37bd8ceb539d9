/*
 * Chooses the language of the window and switches it while the program runs. Chinese is the
 * language of the source texts, so it needs no translation of the program's own, only Qt's;
 * English is in force exactly while its translator is held. The choice can be read from the
 * arguments, the settings or the system locale, and the menu entries install and store a new one
 * through ChooseLanguage.
 */
#include "language.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMenu>
#include <QSettings>
#include <QTranslator>

#include "settings_store.h"

#include <memory>

namespace mv61q {

namespace {

const QString LanguageKey = QStringLiteral("Window/Language");
const QString EnglishTranslation = QStringLiteral(":/i18n/mv61q_en.qm");
// Qt's own texts (message box buttons, file dialogs) are English unless Qt's translation is loaded.
const QString QtChineseTranslation = QStringLiteral(":/i18n/qtbase_zh_CN.qm");

// The program's English translation, when English is installed.
std::unique_ptr<QTranslator>& Installed() {
    // Qt keeps only a pointer to an installed translator, so this static owns it for as long as it
    // is in use.
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

// Qt's Chinese translation, when Chinese is installed.
std::unique_ptr<QTranslator>& InstalledQt() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

} // namespace

QString LanguageCode(Language language) {
    return language == Language::English ? QStringLiteral("en") : QStringLiteral("zh");
}

// Case and outer spaces don't matter, but the whole code must match: " EN " is English, "en-US" is
// nullopt.
std::optional<Language> LanguageOfCode(const QString& code) {
    const QString lower = code.trimmed().toLower();
    if (lower == QLatin1String("en"))
        return Language::English;
    if (lower == QLatin1String("zh"))
        return Language::Chinese;
    return std::nullopt;
}

// An empty result has two meanings that only error tells apart: no --lang was given (error empty),
// or its value was missing or unknown. When the option is repeated, the last one wins.
std::optional<Language> LanguageFromArguments(const QStringList& arguments, QString& error) {
    error.clear();
    std::optional<Language> chosen;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString code;
        if (arguments[i] == QLatin1String("--lang")) {
            if (i + 1 >= arguments.size()) {
                error = QStringLiteral("--lang needs a language: en or zh");
                return std::nullopt;
            }
            code = arguments[++i];
        } else if (arguments[i].startsWith(QLatin1String("--lang="))) {
            // Skips the seven characters of "--lang="; an empty rest is refused below as an
            // unknown language.
            code = arguments[i].mid(7);
        } else {
            continue;
        }
        chosen = LanguageOfCode(code);
        if (!chosen) {
            error = QStringLiteral("unknown language '%1' for --lang: en or zh").arg(code);
            return std::nullopt;
        }
    }
    return chosen;
}

// A missing entry reads as an empty string and so gives nullopt, like an unknown code.
std::optional<Language> RememberedLanguage(const QSettings& settings) {
    return LanguageOfCode(settings.value(LanguageKey).toString());
}

void RememberLanguage(QSettings& settings, Language language) {
    settings.setValue(LanguageKey, LanguageCode(language));
    settings.sync();
}

// A list of en-GB, zh-CN gives English; de-DE, en-US gives Chinese, as does an empty list.
Language LanguageOfLocale() {
    // The first language the user's locale lists decides: English only when it is English.
    const QStringList languages = QLocale::system().uiLanguages();
    if (!languages.isEmpty() && QLocale(languages.first()).language() == QLocale::English &&
        languages.first() != QLatin1String("C"))
        return Language::English;
    return Language::Chinese;
}

// The old translators go first, so two languages are never mixed. If the English file then fails
// to load, none is left and InstalledLanguage answers Chinese.
bool InstallLanguage(Language language) {
    for (auto* installed : {&Installed(), &InstalledQt()}) {
        if (*installed) {
            QCoreApplication::removeTranslator(installed->get());
            installed->reset();
        }
    }
    if (language == Language::Chinese) {
        auto qt = std::make_unique<QTranslator>();
        if (qt->load(QtChineseTranslation)) { // else Qt's buttons stay English; the window is Chinese
            QCoreApplication::installTranslator(qt.get());
            InstalledQt() = std::move(qt);
        }
        return true;
    }
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(EnglishTranslation))
        return false;
    QCoreApplication::installTranslator(translator.get());
    Installed() = std::move(translator);
    return true;
}

Language InstalledLanguage() {
    return Installed() ? Language::English : Language::Chinese;
}

// Stored only after the install succeeded, so a language that cannot be loaded is not remembered
// for the next start.
bool ChooseLanguage(Language language) {
    if (!InstallLanguage(language))
        return false;
    RememberLanguage(*OpenSettings(), language);
    return true;
}

void AddLanguageMenu(QMenu& menu) {
    QMenu* languages = menu.addMenu(QCoreApplication::translate("mv61q::frmMain", "语言"));
    languages->setObjectName(QStringLiteral("LanguageMenu"));
    FillLanguageMenu(*languages);
}

// Clearing first lets the same menu be filled again without doubling its entries; the tick shows
// the language installed at the time of filling.
void FillLanguageMenu(QMenu& languages) {
    languages.clear();
    for (const Language language : {Language::Chinese, Language::English}) {
        QAction* entry = languages.addAction(language == Language::English ? QStringLiteral("English")
                                                                            : QStringLiteral("中文"));
        entry->setObjectName(QStringLiteral("Language_") + LanguageCode(language));
        entry->setCheckable(true);
        entry->setChecked(InstalledLanguage() == language);
        QObject::connect(entry, &QAction::triggered, entry, [language] { ChooseLanguage(language); });
    }
}

} // namespace mv61q
