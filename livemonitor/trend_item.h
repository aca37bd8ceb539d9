#pragma once

// The trend's curves as one item in the chart's scene. The chart's own line series stay empty (they
// give the legend, the colours and the shown/hidden state): a line series cannot break at a gap and
// would be far too slow with a day of polls. This item draws, for each shown series, the min/max
// columns of the trend store (one per pixel of the plot area), breaking the line wherever the store
// marks a gap (an open channel, a poll without an answer) and nowhere else.

#include "trend_store.h"

#include <QColor>
#include <QGraphicsItem>
#include <QRectF>

#include <vector>

namespace mv61q::livemonitor {

struct TrendCurve {
    QColor colour;
    std::vector<monitor::TrendColumn> columns;
};

class TrendItem : public QGraphicsItem {
public:
    TrendItem() { setAcceptedMouseButtons(Qt::NoButton); }

    // The plot area in scene coordinates, the value range it spans and the curves to draw.
    void SetCurves(const QRectF& plotArea, double minValue, double maxValue, std::vector<TrendCurve> curves);

    QRectF boundingRect() const override { return m_plotArea; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QRectF m_plotArea;
    double m_min = 0;
    double m_max = 1;
    std::vector<TrendCurve> m_curves;
};

} // namespace mv61q::livemonitor
