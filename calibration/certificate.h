#pragma once

// A calibration's certificate, made from its record (records::CalibrationRecord): the record is kept
// in the records database and the certificate can be made again from it, the same as when it was
// first issued. Here the record of a finished session, and the certificate's text forms that need no
// Qt Gui: the CSV (one row per channel, the calibration's own fields repeated so that rows stand alone
// in a spreadsheet) and the HTML the PDF is printed from (report.h).
//
// The certificate states: its unique number, the module (ID, port, station, line settings), the
// reference standard with its certificate (traceability; an expired one allowed is said so), the
// reference temperature, the conditions (ambient temperature, operator), the method, per channel the
// error as found, the old and new offset, the error as left, each term of the uncertainty budget, U
// with k, the tolerance and the verdict, the tolerance and decision rules, and signature lines.

#include "records.h"
#include "session.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace mv61q::calibration {

// The record of a calibration that got as far as its samples (result.reference known, channels
// computed), with a new unique certificate number; `program` names who made it ("mv61q-cli").
records::CalibrationRecord CalibrationRecordOf(const CalibrationResult& result, const CalibrationSetup& setup,
                                               const QString& program);

// How the calibration was made, in a sentence or two, for the certificate.
QString MethodText(const CalibrationSetup& setup);

// "pass", "conditional (inside the tolerance)", "conditional (outside the tolerance)", "fail",
// "not judged"; "reference" for a reference channel's line.
QString VerdictText(const records::CalibrationChannel& channel);

// One channel's line of a session's result as texts (the command line's and the dialog's view): numbers
// in °C with their decimals, empty when unknown. A reference channel has its line too, in channel
// order: its figures, result "reference".
struct ReportRowView {
    QString channel, type, samples, mean, stdDev, oldOffset, newOffset;
    QString result;   // WriteStateText, or "reference"
    QString reason;   // why refused, or what went wrong with the write
    QString refusal;  // the refusal alone, empty when the offset may be written
    QString proposal; // before writing: "to write", "unchanged", the refusal, or "reference"
    bool written = false;
    QString confirmationMean, remainingError;
};
std::vector<ReportRowView> ReportView(const CalibrationResult& result);

// The certificate as CSV: a header line, then one row per channel.
QStringList CertificateHeader();
std::vector<QStringList> CertificateRows(const records::CalibrationRecord& record);
QString CertificateCsv(const records::CalibrationRecord& record);

// The certificate as HTML, for the PDF. `reissued`: when it is made again from the records, the time
// that is done (stated on it); invalid for the first issue.
QString CertificateHtml(const records::CalibrationRecord& record, const QDateTime& reissued = {});

} // namespace mv61q::calibration
