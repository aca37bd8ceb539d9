#pragma once

// Writing a calibration's certificate to a file, for the windows: PDF (pdf_report.h, Qt Gui) when the
// name ends in .pdf, else CSV (report_file.h, Qt Core). mv61q-cli, which starts without Qt Gui, loads the
// PDF part as a plugin only when it writes a PDF.

#include "records.h"

#include <QDateTime>
#include <QString>

namespace mv61q::calibration {

// Writes the certificate to `path`: PDF when it ends in .pdf, else CSV. The old file stays whole until
// the new one is complete. `reissued`: when it is made again from the records (said on the PDF).
// Returns what went wrong, or an empty text.
QString SaveReport(const records::CalibrationRecord& record, const QString& path, const QDateTime& reissued = {});

} // namespace mv61q::calibration
