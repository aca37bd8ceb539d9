#include "pdf_report.h"

#include "certificate.h"
#include "report_file.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <QTextFrame>

namespace mv61q::calibration {

namespace {

// Lays the certificate out on the writer's pages and paints them one by one, each with a head line
// (the certificate number) and a foot line ("page n of m") in the margins: QTextDocument::print
// would number the pages without their count and without the certificate number.
bool PrintCertificate(QPdfWriter& writer, const records::CalibrationRecord& record, const QDateTime& reissued) {
    QPainter painter(&writer);
    if (!painter.isActive())
        return false;
    QTextDocument document;
    document.documentLayout()->setPaintDevice(&writer);
    document.setHtml(CertificateHtml(record, reissued));
    // Margins of the root frame are in the layout's device pixels (the writer's).
    const qreal dotsPerMm = writer.resolution() / 25.4;
    QTextFrameFormat frame = document.rootFrame()->frameFormat();
    frame.setMargin(0);
    document.rootFrame()->setFrameFormat(frame);
    const QRectF page(0, 0, writer.width(), writer.height());
    const qreal band = 10 * dotsPerMm; // above and below the body, for the head and foot lines
    const QRectF body(0, band, page.width(), page.height() - 2 * band);
    document.setPageSize(body.size());
    const int pages = document.pageCount();

    QFont small = document.defaultFont();
    small.setPointSizeF(7.5);
    for (int index = 0; index < pages; ++index) {
        if (index > 0 && !writer.newPage())
            return false;
        painter.save();
        painter.translate(body.left(), body.top() - index * body.height());
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, index * body.height(), body.width(), body.height());
        context.palette.setColor(QPalette::Text, Qt::black);
        painter.setClipRect(context.clip);
        document.documentLayout()->draw(&painter, context);
        painter.restore();

        painter.setFont(small);
        painter.setPen(Qt::black);
        const qreal line = QFontMetricsF(small, &writer).height();
        const QRectF head(0, band - 2.5 * line, page.width(), line);
        const QRectF foot(0, page.height() - band + 1.5 * line, page.width(), line);
        painter.drawText(head, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("MV61Q calibration certificate"));
        painter.drawText(head, Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("Certificate %1").arg(record.certificateNumber));
        painter.drawText(foot, Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("Certificate %1, page %2 of %3").arg(record.certificateNumber).arg(index + 1).arg(pages));
    }
    return painter.end();
}

} // namespace

QString SavePdfReport(const records::CalibrationRecord& record, const QString& path, const QDateTime& reissued) {
    return SaveReportFile(path, [&](QIODevice& file) {
        QPdfWriter writer(&file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Landscape);
        writer.setPageMargins(QMarginsF(15, 10, 15, 10), QPageLayout::Millimeter);
        writer.setResolution(300);
        writer.setTitle(QStringLiteral("MV61Q calibration certificate %1").arg(record.certificateNumber));
        writer.setCreator(QStringLiteral("mv61q"));
        return PrintCertificate(writer, record, reissued);
    });
}

} // namespace mv61q::calibration
