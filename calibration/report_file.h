#pragma once

// A calibration's certificate as a file, the part that needs only Qt Core: which form a file name asks
// for, the CSV (certificate.h), and the whole-or-nothing save both forms go through. The PDF is drawn
// with Qt Gui (pdf_report.h); report.h is the one call for both.

#include "records.h"

#include <QString>

#include <functional>

class QIODevice;

namespace mv61q::calibration {

// A certificate named "*.pdf" (any case) is a PDF; any other name is CSV.
bool IsPdfReport(const QString& path);

// Saves `path` whole through `write` (false when it failed): the old file stays whole until the new one
// is complete. Returns "cannot write PATH: why", or an empty text.
QString SaveReportFile(const QString& path, const std::function<bool(QIODevice&)>& write);

// The certificate's CSV to `path`.
QString SaveCsvReport(const records::CalibrationRecord& record, const QString& path);

} // namespace mv61q::calibration
