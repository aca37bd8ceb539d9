#pragma once

// mv61q-cli's PDF certificates come from a plugin beside the program (mv61q_pdf_report, a library of
// its own build): drawing a PDF needs Qt Gui, and the program loads it only for a command that writes
// a PDF, so that every other command starts with Qt Core alone. The plugin has one C entry
// (PdfPluginEntry) that returns this table.

#include "records.h"

#include <QDateTime>
#include <QString>

#include <cstddef>

class QCoreApplication;

namespace mv61q::cli {

// Writes a certificate's PDF to a path (calibration::SavePdfReport): what went wrong, or an empty text.
using PdfWriter = QString (*)(const records::CalibrationRecord& record, const QString& path, const QDateTime& reissued);

// Raised whenever the table below changes.
inline constexpr int PdfPluginInterface = 1;

struct PdfPlugin {
    // The plugin's build: a plugin of another build is refused (the record is handed over as it lies in memory).
    int interface = PdfPluginInterface;
    std::size_t recordSize = sizeof(records::CalibrationRecord);
    // The application the program runs in: a QGuiApplication, on the platform the caller set.
    QCoreApplication* (*makeApplication)(int& argc, char** argv) = nullptr;
    PdfWriter save = nullptr;
};

// The name of the plugin's entry: extern "C" const PdfPlugin* mv61q_pdf_plugin().
inline constexpr char PdfPluginEntry[] = "mv61q_pdf_plugin";

// The plugin from the program's own folder (`programFolder`, where it is built and where the Windows
// package puts it) or from where the Linux install puts it relative to that folder; never from the
// current folder or a path given from outside. Null with why ("... missing", "cannot be loaded: ...")
// when there is none that works. Once loaded it stays for the process.
const PdfPlugin* LoadPdfPlugin(const QString& programFolder, QString& why);

} // namespace mv61q::cli
