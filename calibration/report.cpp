/*
 * Picks the certificate's form by the path; `reissued` goes to the PDF alone, the CSV writer takes
 * none.
 */
#include "report.h"

#include "pdf_report.h"
#include "report_file.h"

namespace mv61q::calibration {

QString SaveReport(const records::CalibrationRecord& record, const QString& path, const QDateTime& reissued) {
    return IsPdfReport(path) ? SavePdfReport(record, path, reissued) : SaveCsvReport(record, path);
}

} // namespace mv61q::calibration
