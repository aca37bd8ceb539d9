/*
 * Writes a certificate as CSV through SaveReportFile, which puts the path in front of the reason
 * SaveWhole gives for a failure.
 */
#include "report_file.h"

#include "certificate.h"
#include "save_target.h"

#include <QIODevice>

namespace mv61q::calibration {

bool IsPdfReport(const QString& path) {
    return path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive);
}

QString SaveReportFile(const QString& path, const std::function<bool(QIODevice&)>& write) {
    const QString why = SaveWhole(path, write);
    return why.isEmpty() ? QString() : QStringLiteral("cannot write %1: %2").arg(path, why);
}

QString SaveCsvReport(const records::CalibrationRecord& record, const QString& path) {
    return SaveReportFile(path, [&](QIODevice& file) {
        const QByteArray csv = CertificateCsv(record).toUtf8();
        // A short write counts as a failure. The size compared is in UTF-8 bytes, not in
        // characters.
        return file.write(csv) == csv.size();
    });
}

} // namespace mv61q::calibration
