#include "trend_item.h"

#include <QPainter>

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
    // Polylines with a one-pixel cosmetic pen: the raster engine's fast path, so that a day of
    // 64 series repaints in milliseconds.
    std::vector<QPointF> points;
    for (const TrendCurve& curve : m_curves) {
        if (curve.columns.empty())
            continue;
        QPen pen(curve.colour, 1);
        pen.setCosmetic(true);
        painter->setPen(pen);
        const double width = m_plotArea.width() / static_cast<double>(curve.columns.size());
        points.clear();
        const auto flush = [&] {
            if (points.size() == 1)
                points.push_back(points.front() + QPointF(1, 0)); // a lone value shows as a dot
            if (!points.empty())
                painter->drawPolyline(points.data(), static_cast<int>(points.size()));
            points.clear();
        };
        for (std::size_t c = 0; c < curve.columns.size(); ++c) {
            const monitor::TrendColumn& column = curve.columns[c];
            // A column narrower than the poll interval may hold no value: the line goes on across
            // it. Only a gap (an open channel, a poll without an answer) breaks it.
            if (!column.has)
                continue;
            if (column.gapBefore)
                flush();
            const double x = m_plotArea.left() + (static_cast<double>(c) + 0.5) * width;
            points.emplace_back(x, y(column.max));
            if (column.min != column.max)
                points.emplace_back(x, y(column.min));
        }
        flush();
    }
    painter->restore();
}

} // namespace mv61q::livemonitor
