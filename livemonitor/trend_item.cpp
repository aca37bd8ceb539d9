#include "trend_item.h"

#include <QPainter>
#include <QPainterPath>

namespace mv61q::livemonitor {

void TrendItem::SetCurves(const QRectF& plotArea, double minValue, double maxValue, std::vector<TrendCurve> curves) {
    prepareGeometryChange();
    m_plotArea = plotArea;
    m_min = minValue;
    m_max = maxValue > minValue ? maxValue : minValue + 1;
    m_curves = std::move(curves);
    update();
}

void TrendItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->save();
    painter->setClipRect(m_plotArea);
    painter->setRenderHint(QPainter::Antialiasing, false);
    const double yScale = m_plotArea.height() / (m_max - m_min);
    const auto y = [&](float value) { return m_plotArea.bottom() - (static_cast<double>(value) - m_min) * yScale; };
    for (const TrendCurve& curve : m_curves) {
        if (curve.columns.empty())
            continue;
        const double width = m_plotArea.width() / static_cast<double>(curve.columns.size());
        QPainterPath path;
        bool drawing = false;
        for (std::size_t c = 0; c < curve.columns.size(); ++c) {
            const monitor::TrendColumn& column = curve.columns[c];
            // A column narrower than the poll interval may hold no value: the line goes on across
            // it. Only a gap (an open channel, a poll without an answer) breaks it.
            if (!column.has)
                continue;
            const double x = m_plotArea.left() + (static_cast<double>(c) + 0.5) * width;
            if (!drawing || column.gapBefore)
                path.moveTo(x, y(column.max));
            else
                path.lineTo(x, y(column.max));
            // Always, so that a lone value between two gaps still shows as a dot.
            path.lineTo(x, y(column.min));
            drawing = true;
        }
        painter->setPen(QPen(curve.colour, 1.5));
        painter->drawPath(path);
    }
    painter->restore();
}

} // namespace mv61q::livemonitor
