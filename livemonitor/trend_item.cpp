#include "trend_item.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace mv61q::livemonitor {

namespace {

// One-pixel drawing straight into the image's pixels; whatever falls outside the image is left out.
class Pixels {
public:
    explicit Pixels(QImage& image)
        : m_bits(reinterpret_cast<QRgb*>(image.bits())), m_stride(image.bytesPerLine() / 4), m_width(image.width()),
          m_height(image.height()) {}

    void SetColour(const QColor& colour) { m_colour = qPremultiply(colour.rgba()); }

    void Dot(int x, int y) {
        if (x >= 0 && x < m_width && y >= 0 && y < m_height)
            m_bits[static_cast<std::ptrdiff_t>(y) * m_stride + x] = m_colour;
    }

    void Vertical(int x, int y0, int y1) {
        if (x < 0 || x >= m_width)
            return;
        const int top = std::max(std::min(y0, y1), 0);
        const int bottom = std::min(std::max(y0, y1), m_height - 1);
        for (int y = top; y <= bottom; ++y)
            m_bits[static_cast<std::ptrdiff_t>(y) * m_stride + x] = m_colour;
    }

    // Bresenham's line, both ends included.
    void Line(int x0, int y0, int x1, int y1) {
        const int dx = std::abs(x1 - x0);
        const int dy = -std::abs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1;
        const int sy = y0 < y1 ? 1 : -1;
        int error = dx + dy;
        for (;;) {
            Dot(x0, y0);
            if (x0 == x1 && y0 == y1)
                return;
            const int twice = 2 * error;
            if (twice >= dy) {
                error += dy;
                x0 += sx;
            }
            if (twice <= dx) {
                error += dx;
                y0 += sy;
            }
        }
    }

private:
    QRgb* m_bits;
    std::ptrdiff_t m_stride;
    int m_width;
    int m_height;
    QRgb m_colour = 0;
};

} // namespace

void RenderCurves(QImage& image, double minValue, double maxValue, const std::vector<TrendCurve>& curves) {
    image.fill(Qt::transparent);
    if (image.isNull() || maxValue <= minValue)
        return;
    Pixels pixels(image);
    const double width = image.width();
    const double height = image.height();
    const double yScale = height / (maxValue - minValue);
    // Rows of values off the chart are held a chart's height away, so that a line toward one keeps
    // its slope across the chart and no line is drawn a million pixels long.
    const auto y = [&](float value) {
        return static_cast<int>(std::floor(std::clamp((maxValue - static_cast<double>(value)) * yScale, -height, 2 * height)));
    };
    for (const TrendCurve& curve : curves) {
        if (curve.columns.empty())
            continue;
        pixels.SetColour(curve.colour);
        const double pitch = width / static_cast<double>(curve.columns.size());
        // The line runs from column to column (from the last one's min to this one's max), then down
        // the column from its max to its min. A run of a single value shows as a dot two pixels wide.
        int runValues = 0;
        int lastX = 0;
        int lastY = 0;
        const auto endRun = [&] {
            if (runValues == 1)
                pixels.Dot(lastX + 1, lastY);
            runValues = 0;
        };
        for (std::size_t c = 0; c < curve.columns.size(); ++c) {
            const monitor::TrendColumn& column = curve.columns[c];
            // A column narrower than the poll interval may hold no value: the line goes on across
            // it. Only a gap (an open channel, a poll without an answer) breaks it.
            if (!column.has)
                continue;
            if (column.gapBefore)
                endRun();
            const int x = static_cast<int>((static_cast<double>(c) + 0.5) * pitch);
            const int top = y(column.max);
            const int bottom = y(column.min);
            if (runValues > 0)
                pixels.Line(lastX, lastY, x, top);
            pixels.Vertical(x, top, bottom);
            runValues += column.min == column.max ? 1 : 2;
            lastX = x;
            lastY = bottom;
        }
        endRun();
    }
}

void TrendItem::SetCurves(const QRectF& plotArea, double minValue, double maxValue, std::vector<TrendCurve> curves) {
    prepareGeometryChange();
    m_plotArea = plotArea;
    m_min = minValue;
    m_max = maxValue > minValue ? maxValue : minValue + 1;
    m_curves = std::move(curves);
    m_stale = true;
    update();
}

void TrendItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    if (m_plotArea.isEmpty())
        return;
    // At the resolution of the device painted on, so that a high-density screen gets sharp lines.
    const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
    const QSize size = (m_plotArea.size() * ratio).toSize();
    if (size.isEmpty())
        return;
    if (m_image.size() != size) {
        m_image = QImage(size, QImage::Format_ARGB32_Premultiplied);
        m_stale = true;
    }
    if (m_stale || m_image.devicePixelRatio() != ratio) {
        m_image.setDevicePixelRatio(ratio);
        RenderCurves(m_image, m_min, m_max, m_curves);
        m_stale = false;
    }
    painter->drawImage(m_plotArea.topLeft(), m_image);
}

} // namespace mv61q::livemonitor
