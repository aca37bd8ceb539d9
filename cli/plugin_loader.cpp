#include "plugin_loader.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace mv61q::cli {

namespace {

// The folders that may hold the plugin, from the program's own: that folder (the build tree, the Windows
// package), then where the install puts it (MV61Q_PLUGIN_FROM_BIN, relative to bin/).
QStringList CandidateFiles(const QString& name, const QString& programFolder) {
    QStringList files{QDir(programFolder).filePath(name)};
    const QString installed = QStringLiteral(MV61Q_PLUGIN_FROM_BIN);
    if (!installed.isEmpty())
        files << QDir::cleanPath(QDir(programFolder).filePath(installed + u'/' + name));
    files.removeDuplicates();
    return files;
}

} // namespace

const void* LoadPlugin(const PluginFile& plugin, const QString& programFolder, QString& why) {
    const QStringList files = CandidateFiles(plugin.file, programFolder);
    for (const QString& file : files) {
        if (!QFileInfo(file).isFile()) // a folder, a FIFO, a device: never opened
            continue;
        QLibrary library(file); // an absolute path: the loader searches no other folder for it
        if (!library.load()) {
            why = QStringLiteral("%1 cannot be loaded: %2").arg(file, library.errorString());
            return nullptr;
        }
        using Entry = const void* (*)();
        const auto entry = reinterpret_cast<Entry>(library.resolve(plugin.entry));
        const void* table = entry ? entry() : nullptr;
        if (!table || !plugin.fits(table)) {
            why = QStringLiteral("%1 is not %2 of this mv61q-cli (of another build?)").arg(file, plugin.what);
            return nullptr;
        }
        return table;
    }
    why = QStringLiteral("%1 missing").arg(files.join(QStringLiteral(" and ")));
    return nullptr;
}

} // namespace mv61q::cli
