#pragma once

// The window's language: Chinese, in which every text is written, or English from the translation
// built into the program. Chosen at start by --lang, else by the choice remembered from the window's
// menu, else by the system's locale (English when the locale asks for English, Chinese otherwise).

#include <QString>
#include <QStringList>

#include <optional>

class QMenu;
class QSettings;

namespace mv61q {

enum class Language { Chinese, English };

// "zh" or "en"; the value of --lang and of the remembered choice.
QString LanguageCode(Language language);
std::optional<Language> LanguageOfCode(const QString& code);

// The language the program's arguments ask for: --lang CODE or --lang=CODE. Nothing when the
// arguments do not say; `error` is set when they say it wrongly (no code, an unknown code).
std::optional<Language> LanguageFromArguments(const QStringList& arguments, QString& error);

// The choice remembered from the window's menu, if any (settings key Window/Language).
std::optional<Language> RememberedLanguage(const QSettings& settings);
void RememberLanguage(QSettings& settings, Language language);

// What the system's locale asks for.
Language LanguageOfLocale();

// Installs the translation of `language` in the application (for Chinese, Qt's own translation of its
// buttons and dialogs); every window made afterwards, and every window told of the change, shows that
// language. False when the English translation cannot be loaded (the program then stays Chinese).
bool InstallLanguage(Language language);
Language InstalledLanguage();

// The choice from the window's menu: installed now and remembered for the next start.
bool ChooseLanguage(Language language);

// Adds the submenu "语言" (Language) to a window's context menu: 中文 and English, each named in its
// own language, the one in use checked.
void AddLanguageMenu(QMenu& menu);
// The entries of a language menu, the installed language checked (anything there before is removed).
void FillLanguageMenu(QMenu& languages);

} // namespace mv61q
