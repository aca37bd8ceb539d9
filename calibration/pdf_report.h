#pragma once

// A calibration's certificate as a PDF, drawn with Qt Gui's PDF writer: a QGuiApplication is needed (the
// offscreen platform will do). A4 landscape; every page carries the certificate number and "page n of m".

#include "records.h"

#include <QDateTime>
#include <QString>

namespace mv61q::calibration {

// Writes the certificate's PDF to `path`; the old file stays whole until the new one is complete.
// `reissued`: when it is made again from the records (said on the PDF). Returns what went wrong, or an
// empty text.
QString SavePdfReport(const records::CalibrationRecord& record, const QString& path, const QDateTime& reissued = {});

} // namespace mv61q::calibration
