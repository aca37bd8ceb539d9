// mv61q-cli: every operation on MV61Q modules from a shell. See --help.

#include "arguments.h"
#include "commands.h"
#include "pdf_plugin.h"
#include "report_file.h"
#include "settings_store.h"
#include "tcp_plugin.h"

#include <QCoreApplication>

#include <memory>

#include <cstdio>

namespace {

// The folder of this program's own file, which Qt knows once an application exists.
QString ProgramFolder(int& argc, char** argv) {
    const QCoreApplication probe(argc, argv);
    return QCoreApplication::applicationDirPath();
}

} // namespace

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
    // A PDF certificate is drawn with Qt Gui, from the PDF plugin, loaded only then (and before the
    // calibration starts: nothing is written to a module for a certificate that could not be made).
    const auto& run = parsed.invocation;
    const bool pdf = run.command == mv61q::cli::Command::Calibrate &&
                     mv61q::calibration::IsPdfReport(QString::fromStdString(run.report));
    std::unique_ptr<QCoreApplication> app;
    const mv61q::cli::PdfPlugin* plugin = nullptr;
    if (pdf) {
        QString why;
        plugin = mv61q::cli::LoadPdfPlugin(ProgramFolder(argc, argv), why);
        if (!plugin) {
            std::fprintf(stderr, "mv61q-cli: cannot write PDF certificates: %s\n", why.toLocal8Bit().constData());
            return mv61q::cli::exit_code::OutputFailed;
        }
        // Qt Gui needs a platform: one without windows. On Windows the offscreen platform knows no
        // fonts (every letter would be a box); the minimal one uses Windows' own.
#ifdef Q_OS_WIN
        qputenv("QT_QPA_PLATFORM", "minimal:enable_fonts");
#else
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
        app.reset(plugin->makeApplication(argc, argv));
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // TCP endpoints connect through the TCP plugin, loaded at the first one: a serial command never loads it.
    mv61q::client::SetTcpLinkMaker(mv61q::cli::TcpLinksFromPlugin());
    // The window's settings store, so that COMn and its pins mean what they mean in the window.
    mv61q::SetSettingsAppName(QStringLiteral("mv61q"));
    return mv61q::cli::RunCommand(parsed.invocation, plugin ? plugin->save : nullptr);
}
