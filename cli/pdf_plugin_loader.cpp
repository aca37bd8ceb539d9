#include "pdf_plugin.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace mv61q::cli {

namespace {

// The folders that may hold the plugin, from the program's own: that folder (the build tree, the Windows
// package), then where the install puts it (MV61Q_PDF_PLUGIN_FROM_BIN, relative to bin/).
QStringList CandidateFiles(const QString& programFolder) {
    const QString name = QStringLiteral(MV61Q_PDF_PLUGIN_FILE);
    QStringList files{QDir(programFolder).filePath(name)};
    const QString installed = QStringLiteral(MV61Q_PDF_PLUGIN_FROM_BIN);
    if (!installed.isEmpty())
        files << QDir::cleanPath(QDir(programFolder).filePath(installed + u'/' + name));
    files.removeDuplicates();
    return files;
}

} // namespace

const PdfPlugin* LoadPdfPlugin(const QString& programFolder, QString& why) {
    const QStringList files = CandidateFiles(programFolder);
    for (const QString& file : files) {
        if (!QFileInfo(file).isFile())
            continue;
        QLibrary library(file); // an absolute path: the loader searches no other folder for it
        if (!library.load()) {
            why = QStringLiteral("%1 cannot be loaded: %2").arg(file, library.errorString());
            return nullptr;
        }
        using Entry = const PdfPlugin* (*)();
        const auto entry = reinterpret_cast<Entry>(library.resolve(PdfPluginEntry));
        const PdfPlugin* plugin = entry ? entry() : nullptr;
        if (!plugin || plugin->interface != PdfPluginInterface || plugin->recordSize != sizeof(records::CalibrationRecord) ||
            !plugin->makeApplication || !plugin->save) {
            why = QStringLiteral("%1 is not the PDF writer of this mv61q-cli (of another build?)").arg(file);
            return nullptr;
        }
        return plugin;
    }
    why = QStringLiteral("%1 missing").arg(files.join(QStringLiteral(" and ")));
    return nullptr;
}

} // namespace mv61q::cli
