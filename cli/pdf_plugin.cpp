// The PDF plugin itself (mv61q_pdf_report): the certificate's PDF writer of the windows, behind the
// table of pdf_plugin.h.

#include "pdf_plugin.h"

#include "pdf_report.h"

#include <QGuiApplication>

namespace {

QCoreApplication* MakeApplication(int& argc, char** argv) {
    return new QGuiApplication(argc, argv);
}

} // namespace

extern "C" Q_DECL_EXPORT const mv61q::cli::PdfPlugin* mv61q_pdf_plugin() {
    static const mv61q::cli::PdfPlugin plugin{.makeApplication = MakeApplication,
                                              .save = mv61q::calibration::SavePdfReport};
    return &plugin;
}
