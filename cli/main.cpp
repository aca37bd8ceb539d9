// mv61q-cli: every operation on MV61Q modules from a shell. See --help.

#include "arguments.h"
#include "commands.h"
#include "settings_store.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <memory>

#include <cstdio>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const mv61q::cli::ParseResult parsed = mv61q::cli::ParseArguments(args);
    if (parsed.kind == mv61q::cli::ParseResult::Kind::Help) {
        std::fputs(parsed.text.c_str(), stdout);
        return mv61q::cli::exit_code::Done;
    }
    if (parsed.kind == mv61q::cli::ParseResult::Kind::Error) {
        std::fprintf(stderr, "mv61q-cli: %s\n", parsed.text.c_str());
        return mv61q::cli::exit_code::BadUsage;
    }
    // A PDF report is drawn with Qt Gui, which needs a platform: one without windows. On Windows the
    // offscreen platform knows no fonts (every letter would be a box); the minimal one uses Windows' own.
    const auto& run = parsed.invocation;
    const bool pdf = run.command == mv61q::cli::Command::Calibrate && run.report.size() >= 4 &&
                     QString::fromStdString(run.report).endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive);
    std::unique_ptr<QCoreApplication> app;
    if (pdf) {
#ifdef Q_OS_WIN
        qputenv("QT_QPA_PLATFORM", "minimal:enable_fonts");
#else
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // The window's settings store, so that COMn and its pins mean what they mean in the window.
    mv61q::SetSettingsAppName(QStringLiteral("mv61q"));
    return mv61q::cli::RunCommand(parsed.invocation);
}
