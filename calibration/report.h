#pragma once

// Writing a calibration's certificate to a file: PDF (through Qt Gui's PDF writer; a QGuiApplication
// is needed, the offscreen platform will do) or CSV (certificate.h). The one entry point of the PDF
// code, so that a program can load it only when it writes a PDF.
//
// The PDF is A4 landscape; every page carries the certificate number and "page n of m".

#include "records.h"

#include <QDateTime>
#include <QString>

namespace mv61q::calibration {

// Writes the certificate to `path`: PDF when it ends in .pdf, else CSV. The old file stays whole until
// the new one is complete. `reissued`: when it is made again from the records (said on the PDF).
// Returns what went wrong, or an empty text.
QString SaveReport(const records::CalibrationRecord& record, const QString& path, const QDateTime& reissued = {});

} // namespace mv61q::calibration
