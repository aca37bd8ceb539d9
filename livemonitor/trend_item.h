#pragma once

// The trend's curves as one item in the chart's scene. The chart's own line series stay empty (they
// give the legend, the colours and the shown/hidden state): a line series cannot break at a gap and
// would be far too slow with a day of polls. This item draws, for each shown series, the min/max
// columns of the trend store (one per pixel of the plot area), breaking the line wherever the store
// marks a gap (an open channel, a poll without an answer) and nowhere else.
//
// The curves are set into an image of the plot's pixels by the item itself (each column's span from
// its min to its max, one-pixel lines between columns) rather than stroked by QPainter: a day of 64
// series is some 160 000 segments, which QPainter's stroker takes about 10 ms for, the image a
// fraction of that. The image is made again only when the curves change, not at every expose.

#include "trend_store.h"

#include <QColor>
#include <QGraphicsItem>
#include <QImage>
#include <QRectF>

#include <vector>

namespace mv61q::livemonitor {

struct TrendCurve {
    QColor colour;
    std::vector<monitor::TrendColumn> columns;
};

// Draws `curves` (their values between `minValue` at the bottom and `maxValue` at the top) into
// `image`, which it clears first: column c of a curve with n columns lies at x = (c + 0.5) · width / n.
void RenderCurves(QImage& image, double minValue, double maxValue, const std::vector<TrendCurve>& curves);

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
    QImage m_image;      // the curves as last drawn
    bool m_stale = true; // the curves changed since
};

} // namespace mv61q::livemonitor
