#include "report.h"

#include "save_target.h"
#include "values.h"

#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <algorithm>

namespace mv61q::calibration {

namespace {

QString Number(const std::optional<double>& value, int decimals = 2) {
    return value ? QString::number(*value, 'f', decimals) : QString();
}

QString Tenths(const std::optional<std::int16_t>& tenths) {
    return tenths ? QString::fromStdString(TenthsText(*tenths)) : QString();
}

QString TypeText(const std::optional<std::uint16_t>& code) {
    const auto letter = code ? TypeLetterOfCode(*code) : std::nullopt;
    return letter ? QString(QChar::fromLatin1(*letter)) : QString();
}

QString LineText(const CalibrationResult& result) {
    return result.line ? QString::fromStdString(DescribeLine(*result.line)) : QString();
}

// "100.00 °C (channel 8)": the unit with its number.
QString ReferenceText(const CalibrationResult& result) {
    QString text = Number(result.reference) + QStringLiteral(" °C");
    if (result.referenceChannel)
        text += QStringLiteral(" (channel %1)").arg(*result.referenceChannel);
    return text;
}

// Why a channel has no new offset, or what happened to its write.
QString Reason(const ChannelResult& channel) {
    if (channel.write == WriteState::Refused)
        return QString::fromUtf8(RefusalText(channel.offset.refusal).data(),
                                 static_cast<qsizetype>(RefusalText(channel.offset.refusal).size()));
    return channel.note;
}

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

} // namespace

QStringList ReportHeader() {
    return {QStringLiteral("time"),          QStringLiteral("port"),          QStringLiteral("module_id"),
            QStringLiteral("station"),       QStringLiteral("line"),          QStringLiteral("reference_c"),
            QStringLiteral("reference_channel"), QStringLiteral("channel"),   QStringLiteral("type"),
            QStringLiteral("samples"),       QStringLiteral("mean_c"),        QStringLiteral("std_dev_c"),
            QStringLiteral("old_offset_c"),  QStringLiteral("new_offset_c"),  QStringLiteral("result"),
            QStringLiteral("reason"),        QStringLiteral("confirmation_mean_c"),
            QStringLiteral("remaining_error_c")};
}

std::vector<ReportRowView> ReportView(const CalibrationResult& result) {
    std::vector<ReportRowView> rows;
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
        row.proposal = !row.refusal.isEmpty()               ? row.refusal
                       : c.write == WriteState::Unchanged ? row.result
                                                           : QStringLiteral("to write");
        row.written = c.write == WriteState::Written || c.write == WriteState::Acknowledged;
        row.remainingError = Number(c.remainingError);
        rows.push_back(row);
    }
    if (result.referenceFigures) {
        ReportRowView row = figures(*result.referenceFigures);
        row.result = row.proposal = QStringLiteral("reference");
        const Refusal refusal = result.referenceFigures->offset.refusal;
        if (refusal != Refusal::None)
            row.reason = QString::fromUtf8(RefusalText(refusal).data(), static_cast<qsizetype>(RefusalText(refusal).size()));
        const auto after = std::find_if(rows.begin(), rows.end(),
                                        [&row](const ReportRowView& r) { return r.channel.toInt() > row.channel.toInt(); });
        rows.insert(after, row);
    }
    return rows;
}

std::vector<QStringList> ReportRows(const CalibrationResult& result) {
    std::vector<QStringList> rows;
    const QString time = result.started.toString(Qt::ISODate);
    const QString id = result.moduleId ? QString::number(*result.moduleId) : QString();
    const QString referenceChannel = result.referenceChannel ? QString::number(*result.referenceChannel) : QString();
    for (const ReportRowView& c : ReportView(result))
        rows.push_back({time, result.port, id, QString::number(result.station), LineText(result), Number(result.reference),
                        referenceChannel, c.channel, c.type, c.samples, c.mean, c.stdDev, c.oldOffset, c.newOffset,
                        c.result, c.reason, c.confirmationMean, c.remainingError});
    return rows;
}

QString ReportCsv(const CalibrationResult& result) {
    QString text;
    const auto line = [&text](const QStringList& fields) {
        QStringList quoted;
        for (const QString& field : fields)
            quoted << CsvField(field);
        text += quoted.join(u',') + u'\n';
    };
    line(ReportHeader());
    for (const QStringList& row : ReportRows(result))
        line(row);
    return text;
}

QString ReportHtml(const CalibrationResult& result) {
    QString html = QStringLiteral("<html><body style=\"font-family: sans-serif; font-size: 9pt\">"
                                  "<h2>MV61Q calibration report</h2><table cellspacing=\"0\" cellpadding=\"2\">");
    const auto field = [&html](const QString& name, const QString& value) {
        html += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>").arg(Escaped(name), Escaped(value));
    };
    field(QStringLiteral("Date and time"), result.started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss t")));
    field(QStringLiteral("Port"), result.port);
    field(QStringLiteral("Module ID"), result.moduleId ? QString::number(*result.moduleId) : QStringLiteral("?"));
    field(QStringLiteral("Station"), QString::number(result.station));
    field(QStringLiteral("Line settings"), LineText(result));
    field(QStringLiteral("Reference"), ReferenceText(result));
    if (result.confirmationReference)
        field(QStringLiteral("Reference while confirming"), Number(result.confirmationReference) + QStringLiteral(" °C"));
    field(QStringLiteral("Outcome"), result.phase == Phase::Done ? QStringLiteral("completed")
                                                                 : QStringLiteral("stopped: ") + result.error.message);
    html += QStringLiteral("</table><br><table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">"
                           "<tr><th>Ch</th><th>Type</th><th>Samples</th><th>Mean °C</th><th>Std dev °C</th>"
                           "<th>Old offset °C</th><th>New offset °C</th><th>Result</th><th>Remaining error °C</th></tr>");
    for (const ReportRowView& c : ReportView(result)) {
        QString outcome = c.result;
        if (!c.reason.isEmpty())
            outcome += QStringLiteral(" (") + c.reason + u')';
        html += QStringLiteral("<tr><td align=\"center\">%1</td><td align=\"center\">%2</td><td align=\"right\">%3</td>"
                               "<td align=\"right\">%4</td><td align=\"right\">%5</td><td align=\"right\">%6</td>"
                               "<td align=\"right\">%7</td><td>%8</td><td align=\"right\">%9</td></tr>")
                    .arg(c.channel, c.type, c.samples, c.mean, c.stdDev, c.oldOffset, c.newOffset, Escaped(outcome),
                         c.remainingError);
    }
    // A line of its own between the table and the note: Qt's layout ignores a paragraph's top margin
    // after a table, and the note touched the table's border.
    html += QStringLiteral("</table><br><p>New offset = old offset + (reference − mean), in steps of 0.1 °C. "
                           "Remaining error = mean of the confirmation samples at the new offsets − reference.</p>"
                           "<p><br>Calibrated by: ______________________ &nbsp;&nbsp; Signature: "
                           "______________________</p></body></html>");
    return html;
}

QString SaveReport(const CalibrationResult& result, const QString& path) {
    const QString why = SaveWhole(path, [&](QIODevice& file) {
        if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
            const QByteArray csv = ReportCsv(result).toUtf8();
            return file.write(csv) == csv.size();
        }
        QPdfWriter writer(&file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Landscape);
        writer.setResolution(300);
        writer.setTitle(QStringLiteral("MV61Q calibration report"));
        writer.setCreator(QStringLiteral("mv61q"));
        QTextDocument document;
        document.setHtml(ReportHtml(result));
        document.print(&writer); // laid out on the writer's pages, points scaled to its resolution
        return true;
    });
    return why.isEmpty() ? QString() : QStringLiteral("cannot write %1: %2").arg(path, why);
}

} // namespace mv61q::calibration
