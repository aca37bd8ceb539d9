#pragma once

// The record of a calibration that a technician files: the module (ID, station, line settings), the
// date and time, the reference, and per channel the type, samples, mean, standard deviation, old and
// new offset, whether it was written (and why not), and the error that remained at the new offset.
// As CSV (one row per channel, the module's fields repeated, so that rows stand alone in a
// spreadsheet) or as a one-page PDF. The PDF needs a QGuiApplication (the offscreen platform will do).

#include "session.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace mv61q::calibration {

// One channel's line of the report as texts: numbers in °C with their decimals, empty when unknown.
// A reference channel has its line too, in channel order: its figures, result "reference".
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

QStringList ReportHeader();
std::vector<QStringList> ReportRows(const CalibrationResult& result);
QString ReportCsv(const CalibrationResult& result);
// The report as HTML, for the PDF and for showing it.
QString ReportHtml(const CalibrationResult& result);

// Writes the report to `path`: PDF when it ends in .pdf, else CSV. The old file stays whole until the
// new one is complete. Returns what went wrong, or an empty text.
QString SaveReport(const CalibrationResult& result, const QString& path);

} // namespace mv61q::calibration
