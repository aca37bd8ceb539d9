/*
 * Turns the outcome of a calibration into what is shown, stored and issued. There are two paths:
 * ReportView makes table rows straight from the live result, while CalibrationRecordOf flattens
 * result and setup into a record, and the CSV and HTML certificates are built from that record
 * alone. Because of this, a certificate can be issued again later without the session.
 * CertificateHeader and CertificateRows form one table that both formats use: the CSV writes it
 * out by position, the HTML picks cells from it by column name. A reference channel, when there is
 * one, travels as an ordinary row marked with ReferenceKey, and the later steps test for that
 * mark.
 */
#include "certificate.h"

#include "values.h"

#include <algorithm>
#include <cmath>

namespace mv61q::calibration {

namespace {

// A figure with its decimals; one that rounds to nothing is "0.00", never "-0.00".
QString Number(const std::optional<double>& value, int decimals = 2) {
    // A missing figure becomes an empty cell, so it can't be confused with a measured 0.00.
    if (!value)
        return {};
    QString text = QString::number(*value, 'f', decimals);
    // The text is a negative zero when all its characters except the minus sign and the decimal
    // point are zeros. "-0.00" has 5 characters and 3 zeros, and 5 - 2 = 3, so the sign goes;
    // "-0.01" has only 2 zeros and keeps it. Without decimals there is no point to leave out, so
    // "-0" is tested with 2 - 1 = 1.
    if (text.startsWith(u'-') && text.count(u'0') == text.size() - (decimals > 0 ? 2 : 1))
        text.remove(0, 1);
    return text;
}

QString Tenths(const std::optional<std::int16_t>& tenths) {
    return tenths ? QString::fromStdString(TenthsText(*tenths)) : QString();
}

// An offset kept in °C, shown as the module holds it (in tenths: "-0.6", "0").
QString OffsetText(const std::optional<double>& celsius) {
    // Rounds instead of cutting off, because a value such as -0.6 has no exact binary form and its
    // product with 10 may land just short of the whole number. ChannelOf made the value by
    // dividing whole tenths by 10, so rounding gives back the same tenths.
    return celsius ? Tenths(static_cast<std::int16_t>(std::lround(*celsius * 10))) : QString();
}

// Empty both when the type was not read and when its code has no letter, so callers need not tell
// the two apart.
QString TypeText(const std::optional<std::uint16_t>& code) {
    const auto letter = code ? TypeLetterOfCode(*code) : std::nullopt;
    return letter ? QString(QChar::fromLatin1(*letter)) : QString();
}

// Passes the size along because a string_view need not end in a zero byte.
QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Why a channel has no new offset, or what happened to its write.
QString Reason(const ChannelResult& channel) {
    // A refused write is explained by the refusal itself, which takes the place of any note on the
    // channel; in the other states the note is used, and it may be empty.
    if (channel.write == WriteState::Refused)
        return Text(RefusalText(channel.offset.refusal));
    return channel.note;
}

// A time in the local time of the computer that shows it, with its offset from UTC
// ("2026-06-15T14:00:00+02:00"); `format` instead of ISO 8601 when given.
QString LocalTime(const QDateTime& time, const QString& format = {}) {
    const QDateTime local = time.toLocalTime();
    // Qt leaves the offset out of the ISO text of a plain local time. Converting to a time with a
    // fixed offset keeps the same clock reading and makes "+02:00" appear, so the certificate
    // stays unambiguous when read in another time zone. The offset is taken for that very moment,
    // so summer and winter times each get their own.
    const QDateTime offset = local.toOffsetFromUtc(local.offsetFromUtc());
    return format.isEmpty() ? offset.toString(Qt::ISODate) : offset.toString(format);
}

// Quotes a field only where a comma, a quote or a line break would otherwise split the row. Quotes
// inside are doubled: the text 5" probe, left becomes "5"" probe, left" with the outer quotes
// added.
QString CsvField(const QString& text) {
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n'))
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString Escaped(const QString& text) {
    return text.toHtmlEscaped();
}

// The mark of the reference channel's row, stored in the record as both its write state and its
// verdict. VerdictText and CertificateRows recognise the row by comparing with this text, so
// changing it would make reference rows in records already kept look like calibrated channels.
const QString ReferenceKey = QStringLiteral("reference");

// Flattens one channel into the form the record keeps: offsets go from tenths to °C (-6 becomes
// -0.6), and codes, states and verdicts become text. It serves calibrated channels and the
// reference channel alike; CalibrationRecordOf then clears what does not apply to the reference.
records::CalibrationChannel ChannelOf(const ChannelResult& c) {
    records::CalibrationChannel ch;
    ch.channel = c.offset.channel;
    ch.type = TypeText(c.typeCode);
    ch.samples = static_cast<int>(c.offset.samples);
    ch.mean = c.offset.mean;
    ch.stdDev = c.offset.stdDev;
    ch.asFound = c.asFound;
    ch.oldOffset = c.offset.oldOffsetTenths / 10.0;
    // Dividing by 10.0 and not by 10 keeps the fraction; whole-number division would turn 6 tenths
    // into 0. Without a new offset the field stays unset, which later gives an empty cell and not
    // "0".
    if (c.offset.newOffsetTenths)
        ch.newOffset = *c.offset.newOffsetTenths / 10.0;
    ch.asLeft = c.AsLeft();
    ch.confirmationMean = c.confirmationMean;
    ch.driftPerMinute = c.driftPerMinute;
    ch.samplingSeconds = c.samplingSeconds;
    // Without a budget the uncertainty fields keep their initial values. The combined uncertainty
    // is not copied, since CertificateRows gets it back from the expanded one and k.
    if (c.budget) {
        ch.uReference = c.budget->reference;
        ch.uResolution = c.budget->resolution;
        ch.uRepeatability = c.budget->repeatability;
        ch.uStability = c.budget->stability;
        ch.expandedU = c.budget->expanded;
        ch.coverageFactor = c.budget->k;
    }
    ch.tolerance = c.tolerance;
    // The key is stored here, not the wording for the reader: VerdictText compares it with
    // "conditional" and adds the explanation when the certificate is made.
    ch.verdict = Text(VerdictKey(c.decision.verdict));
    ch.writeState = WriteStateText(c.write);
    ch.note = Reason(c);
    return ch;
}

} // namespace

// Writes the procedure out in words with the settings in force, so the record carries its own
// description and later changes to the setup or its defaults don't alter it.
QString MethodText(const CalibrationSetup& setup) {
    const QString reference = setup.referenceChannel
                                  ? QStringLiteral("the mean reading of reference channel %1").arg(*setup.referenceChannel)
                                  : QStringLiteral("a reference temperature set and stated by the operator");
    // All four markers of this text are filled here, before it is placed in the sentence below. A
    // marker left over would be taken by the sentence's own numbers, as each further arg call
    // fills the lowest marker still present.
    const QString wait = setup.waitForStability
                             ? QStringLiteral("after every channel was stable (drift at most %1 °C/min and standard "
                                              "deviation at most %2 °C over %3 s, held %4 s)")
                                   .arg(setup.stability.maxDriftPerMinute)
                                   .arg(setup.stability.maxStdDev)
                                   .arg(setup.stability.windowSeconds)
                                   .arg(setup.stability.holdSeconds)
                             : QStringLiteral("without waiting for stability");
    // The two texts go in together in one call, then the numbers follow in the order of markers %3
    // to %6. The interval count is divided by 1000 to give seconds, so a count of 1500 reads "1.5
    // s apart".
    return QStringLiteral("Comparison with %1, %2: %3 samples per channel %4 s apart. New offset = old offset + "
                          "(reference - mean), in steps of 0.1 °C, written only where the spread is at most %5 °C; "
                          "as left: the mean of %6 confirmation samples at the new offsets - reference.")
        .arg(reference, wait)
        .arg(setup.samples)
        .arg(static_cast<double>(setup.interval.count()) / 1000.0)
        .arg(setup.offsets.maxStdDev)
        .arg(setup.confirmationSamples);
}

// Builds the record that is kept and from which certificates are made. It copies the names, rules
// and method as text, so the record can be read without the setup or the result. A calibration
// that stopped early gets a record too, with its reason in the outcome.
records::CalibrationRecord CalibrationRecordOf(const CalibrationResult& result, const CalibrationSetup& setup,
                                               const QString& program) {
    records::CalibrationRecord r;
    r.uid = records::NewUid();
    r.time = result.started;
    if (result.moduleId)
        r.moduleId = *result.moduleId;
    // Needs the module ID copied just above, as the number is made from the start time and that
    // ID.
    r.certificateNumber = records::NewCertificateNumber(result.started, r.moduleId);
    r.port = result.port;
    r.line = result.line ? QString::fromStdString(DescribeLine(*result.line)) : QString();
    r.station = result.station;
    // An unnamed standard is left out altogether. Its empty name is what the certificate later
    // tests to leave the uncertainty and k blank and to say that no standard was named.
    if (setup.ReferenceNamed())
        r.reference = setup.referenceStandard;
    // Set only when the standard had expired on the day the calibration started and its use was
    // allowed. Ticking the permission with a standard still in date leaves no trace, so the
    // warning on the certificate appears just where it applies.
    r.expiredReferenceAllowed = setup.ReferenceExpired(result.started.date()) && setup.allowExpiredReference;
    r.referenceTemperature = result.reference;
    r.referenceChannel = result.referenceChannel;
    r.confirmationReference = result.confirmationReference;
    r.ambient = setup.ambient;
    r.operatorName = setup.operatorName;
    r.method = MethodText(setup);
    r.toleranceRule = QString::fromStdString(ToleranceRuleText(setup.tolerance));
    r.decisionRule = Text(DecisionRuleText);
    r.osUser = records::OsUser();
    r.program = program;
    r.outcome = result.phase == Phase::Done ? QStringLiteral("completed")
                                            : QStringLiteral("stopped: ") + result.error.message;
    for (const ChannelResult& c : result.channels)
        r.channels.push_back(ChannelOf(c));
    // The reference channel is put among the others so the certificate shows the readings the
    // reference temperature came from.
    if (result.referenceFigures) {
        records::CalibrationChannel reference = ChannelOf(*result.referenceFigures);
        // The reference channel is the measure for the others and is neither adjusted nor judged,
        // so any new offset and errors that ChannelOf filled in are taken out again. Its mean,
        // spread and old offset stay.
        reference.newOffset.reset();
        reference.asFound.reset();
        reference.asLeft.reset();
        reference.verdict = reference.writeState = ReferenceKey;
        const Refusal refusal = result.referenceFigures->offset.refusal;
        // Set afresh because ChannelOf takes the refusal text only when the write state is
        // Refused, while here a refusal has to be shown whatever that state is.
        reference.note = refusal == Refusal::None ? QString() : Text(RefusalText(refusal));
        // Finds the first channel with a higher number, which keeps a list in ascending order
        // sorted. With channels 1, 2 and 4 and reference 3 the row goes in before 4; with
        // reference 8 nothing is higher, the search gives the end and the row is appended.
        const auto after = std::find_if(r.channels.begin(), r.channels.end(), [&](const records::CalibrationChannel& c) {
            return c.channel > reference.channel;
        });
        r.channels.insert(after, reference);
    }
    return r;
}

// Gives the verdict as printed. Only "conditional" is spelled out further, by whether the error as
// left lies within the tolerance; other verdicts pass through as stored.
QString VerdictText(const records::CalibrationChannel& channel) {
    if (channel.writeState == ReferenceKey)
        return ReferenceKey;
    if (channel.verdict != QLatin1String("conditional"))
        return channel.verdict;
    // The small allowance absorbs binary rounding: 1.1 - 1.0 comes out slightly above 0.1 and
    // would otherwise count as outside a tolerance of 0.1. It is far below the two decimals
    // printed, so it can't hide a visible excess. Both figures must be present for the result to
    // be inside.
    const bool inside = channel.asLeft && channel.tolerance && std::fabs(*channel.asLeft) <= *channel.tolerance + 1e-9;
    return inside ? QStringLiteral("conditional (inside the tolerance)")
                  : QStringLiteral("conditional (outside the tolerance)");
}

// Prepares text rows for the result as it stands, without a record. The same row carries both the
// proposal for before the write and the result for after it.
std::vector<ReportRowView> ReportView(const CalibrationResult& result) {
    std::vector<ReportRowView> rows;
    // The cells that calibrated channels and the reference channel have in common. The fields it
    // does not set remain empty, which is how the reference row ends up without a new offset or
    // remaining error.
    const auto figures = [](const ChannelResult& c) {
        ReportRowView row;
        row.channel = QString::number(c.offset.channel);
        row.type = TypeText(c.typeCode);
        row.samples = QString::number(c.offset.samples);
        row.mean = Number(c.offset.mean);
        row.stdDev = Number(c.offset.stdDev, 3);
        row.oldOffset = Tenths(c.offset.oldOffsetTenths);
        row.confirmationMean = Number(c.confirmationMean);
        return row;
    };
    for (const ChannelResult& c : result.channels) {
        ReportRowView row = figures(c);
        row.newOffset = Tenths(c.offset.newOffsetTenths);
        row.result = WriteStateText(c.write);
        row.reason = Reason(c);
        if (c.write == WriteState::Refused)
            row.refusal = row.reason;
        // The first case that fits decides: a refusal shows its reason, an offset that stays the
        // same shows the text of that state, and what remains is a channel whose offset is still
        // to be written.
        row.proposal = !row.refusal.isEmpty()               ? row.refusal
                       : c.write == WriteState::Unchanged ? row.result
                                                           : QStringLiteral("to write");
        // An acknowledged write counts as written as well, although the result column keeps the
        // two states apart.
        row.written = c.write == WriteState::Written || c.write == WriteState::Acknowledged;
        row.remainingError = Number(c.remainingError);
        rows.push_back(row);
    }
    if (result.referenceFigures) {
        ReportRowView row = figures(*result.referenceFigures);
        // Both columns get the mark, so the row never reads "to write" in the proposal.
        row.result = row.proposal = ReferenceKey;
        const Refusal refusal = result.referenceFigures->offset.refusal;
        if (refusal != Refusal::None)
            row.reason = Text(RefusalText(refusal));
        // The channel is already text in these rows, so it is turned back into a number to compare
        // by value. The row goes before the first higher channel, or at the end if there is none,
        // as in the record.
        const auto after = std::find_if(rows.begin(), rows.end(),
                                        [&row](const ReportRowView& r) { return r.channel.toInt() > row.channel.toInt(); });
        rows.insert(after, row);
    }
    return rows;
}

// The order here must match the cells in CertificateRows one for one, as nothing but position ties
// them together. A new column has to be added at the same place in both. CertificateHtml looks
// columns up by these names, so a renamed column must be renamed there too.
QStringList CertificateHeader() {
    return {QStringLiteral("time"),
            QStringLiteral("port"),
            QStringLiteral("module_id"),
            QStringLiteral("station"),
            QStringLiteral("line"),
            QStringLiteral("reference_c"),
            QStringLiteral("reference_channel"),
            QStringLiteral("channel"),
            QStringLiteral("type"),
            QStringLiteral("samples"),
            QStringLiteral("mean_c"),
            QStringLiteral("std_dev_c"),
            QStringLiteral("old_offset_c"),
            QStringLiteral("new_offset_c"),
            QStringLiteral("result"),
            QStringLiteral("reason"),
            QStringLiteral("confirmation_mean_c"),
            QStringLiteral("remaining_error_c"),
            QStringLiteral("certificate_number"),
            QStringLiteral("reference_standard"),
            QStringLiteral("reference_serial"),
            QStringLiteral("reference_certificate"),
            QStringLiteral("reference_calibrated_on"),
            QStringLiteral("reference_valid_until"),
            QStringLiteral("reference_u_c"),
            QStringLiteral("reference_k"),
            QStringLiteral("expired_reference_allowed"),
            QStringLiteral("ambient_c"),
            QStringLiteral("operator"),
            QStringLiteral("as_found_c"),
            QStringLiteral("as_left_c"),
            QStringLiteral("drift_c_per_min"),
            QStringLiteral("sampling_s"),
            QStringLiteral("u_reference_c"),
            QStringLiteral("u_resolution_c"),
            QStringLiteral("u_repeatability_c"),
            QStringLiteral("u_stability_c"),
            QStringLiteral("u_combined_c"),
            QStringLiteral("k"),
            QStringLiteral("expanded_u_c"),
            QStringLiteral("tolerance_c"),
            QStringLiteral("verdict"),
            QStringLiteral("tolerance_rule"),
            QStringLiteral("decision_rule"),
            QStringLiteral("method"),
            QStringLiteral("outcome")};
}

// Makes one row per channel and repeats the facts about the whole calibration in each, so that any
// single row of the CSV can stand alone. A record without channels gives no rows.
std::vector<QStringList> CertificateRows(const records::CalibrationRecord& r) {
    std::vector<QStringList> rows;
    const bool named = !r.reference.name.isEmpty();
    const QString time = LocalTime(r.time);
    for (const records::CalibrationChannel& c : r.channels) {
        const bool reference = c.writeState == ReferenceKey;
        // The uncertainty cells are filled only for a calibrated channel that has a mean. For
        // other rows the record holds plain numbers that would print as zeros, and a zero
        // uncertainty would be a false statement; empty cells avoid that.
        const bool budget = !reference && c.mean.has_value();
        const auto term = [budget](double value) { return budget ? QString::number(value, 'f', 4) : QString(); };
        // Recovers the combined uncertainty from U = k · u: with U = 0.24 and k = 2 it gives 0.12,
        // printed as 0.1200. The test on k keeps a channel without a budget from dividing by zero.
        const double combined = c.coverageFactor > 0 ? c.expandedU / c.coverageFactor : 0;
        // The cells follow the order of CertificateHeader. The remaining error repeats the error
        // as left, but only where confirmation samples gave a mean; the later as-left column shows
        // the value whenever the record has one. Dates that were never set come out as empty text.
        rows.push_back({time,
                        r.port,
                        r.moduleId ? QString::number(*r.moduleId) : QString(),
                        QString::number(r.station),
                        r.line,
                        Number(r.referenceTemperature),
                        r.referenceChannel ? QString::number(*r.referenceChannel) : QString(),
                        QString::number(c.channel),
                        c.type,
                        QString::number(c.samples),
                        Number(c.mean),
                        Number(c.stdDev, 3),
                        OffsetText(c.oldOffset),
                        OffsetText(c.newOffset),
                        c.writeState,
                        c.note,
                        Number(c.confirmationMean),
                        c.confirmationMean ? Number(c.asLeft) : QString(),
                        r.certificateNumber,
                        r.reference.name,
                        r.reference.serial,
                        r.reference.certificate,
                        r.reference.calibratedOn.toString(Qt::ISODate),
                        r.reference.validUntil.toString(Qt::ISODate),
                        named ? QString::number(r.reference.expandedUncertainty, 'f', 3) : QString(),
                        named ? QString::number(r.reference.coverageFactor) : QString(),
                        r.expiredReferenceAllowed ? QStringLiteral("yes") : QStringLiteral("no"),
                        Number(r.ambient, 1),
                        r.operatorName,
                        Number(c.asFound),
                        Number(c.asLeft),
                        budget ? Number(c.driftPerMinute, 3) : QString(),
                        budget ? QString::number(c.samplingSeconds, 'f', 1) : QString(),
                        term(c.uReference),
                        term(c.uResolution),
                        term(c.uRepeatability),
                        term(c.uStability),
                        term(combined),
                        budget ? QString::number(c.coverageFactor) : QString(),
                        budget ? QString::number(c.expandedU, 'f', 3) : QString(),
                        Number(c.tolerance),
                        VerdictText(c),
                        r.toleranceRule,
                        r.decisionRule,
                        r.method,
                        r.outcome});
    }
    return rows;
}

// Every line, the last included, ends in a line feed, and the column names always come first, even
// when no channel follows.
QString CertificateCsv(const records::CalibrationRecord& record) {
    QString text;
    const auto line = [&text](const QStringList& fields) {
        QStringList quoted;
        for (const QString& field : fields)
            quoted << CsvField(field);
        text += quoted.join(u',') + u'\n';
    };
    line(CertificateHeader());
    for (const QStringList& row : CertificateRows(record))
        line(row);
    return text;
}

// Lays the certificate out as HTML from the record only, so a copy issued again shows the same
// figures. A valid `reissued` time adds one line saying so; an invalid one marks the first issue.
QString CertificateHtml(const records::CalibrationRecord& r, const QDateTime& reissued) {
    QString html = QStringLiteral("<html><body style=\"font-family: sans-serif; font-size: 8pt\">"
                                  "<h2>Calibration certificate %1</h2>")
                       .arg(Escaped(r.certificateNumber));
    QString fields;
    // Escapes name and value, so callers pass plain text and must not escape it themselves. Both
    // go in through one arg call, which fills the markers in a single pass: a "%1" typed into the
    // operator's name stays as it is and is not replaced.
    const auto field = [&fields](const QString& name, const QString& value) {
        fields += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>").arg(Escaped(name), Escaped(value));
    };
    const bool named = !r.reference.name.isEmpty();
    field(QStringLiteral("Certificate number"), r.certificateNumber);
    field(QStringLiteral("Calibrated on"), LocalTime(r.time, QStringLiteral("yyyy-MM-dd HH:mm:ss t")));
    if (reissued.isValid())
        field(QStringLiteral("Issued again"),
              QStringLiteral("%1, from the records, unchanged").arg(LocalTime(reissued, QStringLiteral("yyyy-MM-dd HH:mm"))));
    field(QStringLiteral("Item calibrated"), QStringLiteral("MV61Q thermocouple transmitter, module ID %1")
                                                 .arg(r.moduleId ? QString::number(*r.moduleId) : QStringLiteral("?")));
    field(QStringLiteral("Reached at"), QStringLiteral("%1, station %2, %3").arg(r.port).arg(r.station).arg(r.line));
    // Without a named standard the certificate says openly that its uncertainty is missing and
    // that nothing is judged, so the smaller budget is not mistaken for a complete one.
    if (named) {
        field(QStringLiteral("Reference standard"),
              QStringLiteral("%1, serial number %2").arg(r.reference.name, r.reference.serial));
        field(QStringLiteral("Traceability"),
              QStringLiteral("calibration certificate %1%2, valid until %3; U = %4 °C (k = %5)")
                  .arg(r.reference.certificate,
                       r.reference.calibratedOn.isValid()
                           ? QStringLiteral(" of ") + r.reference.calibratedOn.toString(Qt::ISODate)
                           : QString(),
                       r.reference.validUntil.toString(Qt::ISODate))
                  .arg(r.reference.expandedUncertainty, 0, 'f', 3)
                  .arg(r.reference.coverageFactor));
        if (r.expiredReferenceAllowed)
            field(QStringLiteral("Reference validity"),
                  QStringLiteral("EXPIRED on %1 at the time of calibration; used because the operator allowed an "
                                 "expired reference. The results are not traceable through it.")
                      .arg(r.reference.validUntil.toString(Qt::ISODate)));
    } else {
        field(QStringLiteral("Reference standard"),
              QStringLiteral("none named: its uncertainty is not in the budget and no channel is judged"));
    }
    QString referenceText = Number(r.referenceTemperature) + QStringLiteral(" °C");
    if (r.referenceChannel)
        referenceText += QStringLiteral(" (channel %1)").arg(*r.referenceChannel);
    // When the reference was taken again during the confirmation, both values are given, because
    // the errors before and after the write need not refer to the same temperature.
    if (r.confirmationReference)
        referenceText += QStringLiteral("; %1 °C while confirming").arg(Number(r.confirmationReference));
    field(QStringLiteral("Reference temperature"), referenceText);
    field(QStringLiteral("Ambient temperature"),
          r.ambient ? Number(r.ambient, 1) + QStringLiteral(" °C") : QStringLiteral("not stated"));
    field(QStringLiteral("Operator"), r.operatorName.isEmpty() ? QStringLiteral("not stated") : r.operatorName);
    field(QStringLiteral("Method"), r.method);
    field(QStringLiteral("Outcome"), r.outcome);
    // The collected fields are joined with + and not through arg, so percent signs in them can't
    // be taken for markers.
    html += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"1\">") + fields + QStringLiteral("</table>");

    html += QStringLiteral("<h3>Results</h3><table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">"
                           "<tr><th>Ch</th><th>Type</th><th>Samples</th><th>Mean °C</th><th>Std dev °C</th>"
                           "<th>As found °C</th><th>Old offset °C</th><th>New offset °C</th><th>Result</th>"
                           "<th>As left °C</th><th>U (k = 2) °C</th><th>Tolerance ± °C</th><th>Verdict</th></tr>");
    const std::vector<QStringList> rows = CertificateRows(r);
    const QStringList header = CertificateHeader();
    // Looks a cell up by column name, so the tables below don't depend on column positions. An
    // unknown name gives index -1, which is outside the row, so the names used here must exist in
    // CertificateHeader exactly as spelled.
    const auto at = [&header](const QStringList& row, const char* name) { return row[header.indexOf(QLatin1String(name))]; };
    for (const QStringList& row : rows) {
        QString result = at(row, "result");
        // The reason for a refusal, or the note, follows the state in brackets; without one the
        // state stands alone.
        if (!at(row, "reason").isEmpty())
            result += QStringLiteral(" (") + at(row, "reason") + u')';
        // The row is built in two pieces, nine cells here and four after, each piece with its own
        // markers starting at %1. The result is escaped because it may carry free text from the
        // note.
        html += QStringLiteral("<tr><td align=\"center\">%1</td><td align=\"center\">%2</td><td align=\"right\">%3</td>"
                               "<td align=\"right\">%4</td><td align=\"right\">%5</td><td align=\"right\">%6</td>"
                               "<td align=\"right\">%7</td><td align=\"right\">%8</td><td>%9</td>")
                    .arg(at(row, "channel"), at(row, "type"), at(row, "samples"), at(row, "mean_c"), at(row, "std_dev_c"),
                         at(row, "as_found_c"), at(row, "old_offset_c"), at(row, "new_offset_c"), Escaped(result));
        html += QStringLiteral("<td align=\"right\">%1</td><td align=\"right\">%2</td><td align=\"right\">%3</td>"
                               "<td>%4</td></tr>")
                    .arg(at(row, "as_left_c"), at(row, "expanded_u_c"), at(row, "tolerance_c"),
                         Escaped(at(row, "verdict")));
    }
    html += QStringLiteral("</table>");

    // The headings state the formulas in words, so they have to change together with the budget's
    // calculation. For the resolution, 0.05 / √3 is 0.0289 at the four decimals used in these
    // cells.
    html += QStringLiteral("<h3>Uncertainty budget (standard uncertainties, °C)</h3>"
                           "<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\"><tr><th>Ch</th>"
                           "<th>Reference standard<br>U<sub>ref</sub> / k<sub>ref</sub></th>"
                           "<th>Resolution 0.1 °C<br>0.05 / √3</th><th>Repeatability<br>s / √n</th>"
                           "<th>Stability<br>|drift| · t / √3</th><th>Drift °C/min</th><th>t s</th>"
                           "<th>Combined u<sub>c</sub></th><th>k</th><th>U = k · u<sub>c</sub></th></tr>");
    for (const QStringList& row : rows) {
        // An empty combined uncertainty marks the rows without a budget, which are the reference
        // channel and channels without a mean; they appear in the results table but not in this
        // one.
        if (at(row, "u_combined_c").isEmpty())
            continue;
        html += QStringLiteral("<tr><td align=\"center\">%1</td><td align=\"right\">%2</td><td align=\"right\">%3</td>"
                               "<td align=\"right\">%4</td><td align=\"right\">%5</td><td align=\"right\">%6</td>"
                               "<td align=\"right\">%7</td><td align=\"right\">%8</td><td align=\"right\">%9</td>")
                    .arg(at(row, "channel"), at(row, "u_reference_c"), at(row, "u_resolution_c"),
                         at(row, "u_repeatability_c"), at(row, "u_stability_c"), at(row, "drift_c_per_min"),
                         at(row, "sampling_s"), at(row, "u_combined_c"), at(row, "k"));
        html += QStringLiteral("<td align=\"right\">%1</td></tr>").arg(at(row, "expanded_u_c"));
    }
    // A line of its own after a table: Qt's layout ignores a paragraph's top margin after a table.
    html += QStringLiteral("</table><br>");
    // The factor 2 and the 95 % are fixed text here, and so is the "k = 2" in the results heading,
    // while the budget table prints the k from the record. A different coverage factor would need
    // all of these wordings changed.
    html += QStringLiteral("<p><b>Tolerance:</b> %1, for each channel's thermocouple type at the reference temperature."
                           "<br><b>Decision rule:</b> %2.<br>The expanded uncertainty U is the combined standard "
                           "uncertainty multiplied by the coverage factor k = 2, which for a normal distribution "
                           "corresponds to a coverage probability of about 95 %.</p>")
                .arg(Escaped(r.toleranceRule), Escaped(r.decisionRule));
    html += QStringLiteral("<p><br>Calibrated by: ______________________ &nbsp;&nbsp; Signature: ______________________ "
                           "&nbsp;&nbsp; Date: ____________</p><p><br>Approved by: ______________________ &nbsp;&nbsp; "
                           "Signature: ______________________ &nbsp;&nbsp; Date: ____________</p>"
                           "<p>This certificate may be copied only in full. Recorded by %1 (%2).</p></body></html>")
                .arg(Escaped(r.program), Escaped(r.osUser));
    return html;
}

} // namespace mv61q::calibration
