/*
 * Hands one file name or address to ShellExecuteW on Windows and to QDesktopServices elsewhere,
 * after turning away blank text.
 */
#include "shell_open.h"

#ifdef Q_OS_WIN
#include <windows.h> // before shellapi.h, which needs its types
#include <shellapi.h>
#else
#include <QDesktopServices>
#include <QDir>
#include <QUrl>
#endif

namespace mv61q {

bool ShellOpen(const QString& file, const QString& directory, int showMode) {
    if (file.trimmed().isEmpty())
        return false;
#ifdef Q_OS_WIN
    // A null directory makes ShellExecuteW use the current one.
    const auto* wideDirectory =
        directory.isEmpty() ? nullptr : reinterpret_cast<const wchar_t*>(directory.utf16());
    ShellExecuteW(nullptr, nullptr, reinterpret_cast<const wchar_t*>(file.utf16()), nullptr, wideDirectory,
                  showMode);
    return true;
#else
    (void)showMode; // desktop services open every window the usual way
    // AssumeLocalFile makes a bare name such as a.txt a file URL even if no such file exists.
    const QUrl url = QUrl::fromUserInput(
        file.trimmed(), directory.isEmpty() ? QDir::currentPath() : directory, QUrl::AssumeLocalFile);
    if (!url.isValid())
        return false;
    QDesktopServices::openUrl(url);
    return true;
#endif
}

} // namespace mv61q
