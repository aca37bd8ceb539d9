// The program's entry: a Qt application whose first window is the splash, in the language chosen by
// --lang, the window's menu or the system's locale.

#include "app_resources.h"
#include "language.h"
#include "module1.h"
#include "qt_tcp_link.h"
#include "settings_store.h"

#include <QApplication>
#include <QStringList>
#include <QSettings>

#include <cstdio>

int main(int argc, char** argv) {
    // A wrong --lang is told before anything needs a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QString error;
    const auto asked = mv61q::LanguageFromArguments(arguments, error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "mv61q: %s\n", qPrintable(error));
        return 2;
    }
    QApplication app(argc, argv);
    mv61q::tcplink::UseQtTcpLinks(); // the live monitor's, the bus scan's and the profiles' TCP endpoints
    QCoreApplication::setApplicationVersion(QStringLiteral(MV61Q_VERSION));
    QApplication::setWindowIcon(mv61q::AppIcon());
    const mv61q::Language language =
        asked.value_or(mv61q::RememberedLanguage(*mv61q::OpenSettings()).value_or(mv61q::LanguageOfLocale()));
    if (!mv61q::InstallLanguage(language))
        std::fprintf(stderr, "mv61q: the English translation cannot be loaded; the window stays Chinese\n");
    mv61q::Main();
    return QApplication::exec();
}
