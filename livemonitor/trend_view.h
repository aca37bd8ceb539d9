#pragma once

// The trend chart of the live monitor: one legend entry per channel of each station (click to show or
// hide the series), a time axis that follows the newest poll over the chosen span (1 min to 24 h), the
// mouse wheel zooms the time axis and dragging pans it (both stop following until Follow), and the
// value nearest the mouse is shown under the chart. The curves are drawn by one TrendItem from the
// trend store's columns, so a redraw costs about the plot's pixels whatever the span.

#include "trend_store.h"

#include <QtCharts/QChartView>

#include <cstdint>
#include <map>
#include <vector>

class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

namespace mv61q::livemonitor {

class TrendItem;

class TrendView : public QChartView {
    Q_OBJECT
public:
    explicit TrendView(const monitor::TrendStore& store, QWidget* parent = nullptr);

    // One series per channel of each station; clears the old ones.
    void SetStations(const std::vector<std::uint8_t>& stations);
    void SetSpanMs(std::int64_t spanMs); // and follow the newest poll
    void Follow();
    bool Following() const { return m_following; }
    // The shown time range [from, to) in ms since 1970.
    std::int64_t FromMs() const { return m_toMs - m_spanMs; }
    std::int64_t ToMs() const { return m_toMs; }
    void SetSeriesVisible(int station, int channel, bool visible);
    QLineSeries* Series(int station, int channel) const;
    // Rebuilds the columns from the store (after a poll, a zoom or a resize) and repaints.
    void Refresh();
    // The text under the chart for a mouse at `scenePos` ("" when it is over no value).
    QString ValueAt(const QPointF& scenePos) const;

signals:
    void valueUnderMouse(const QString& text);

protected:
    void changeEvent(QEvent* event) override; // a change of language names the axis and series again
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void NameAxisAndSeries();

    struct Key {
        int station;
        int channel;
        auto operator<=>(const Key&) const = default;
    };

    const monitor::TrendStore& m_store;
    QChart* m_chart = nullptr;
    QDateTimeAxis* m_timeAxis = nullptr;
    QValueAxis* m_valueAxis = nullptr;
    TrendItem* m_item;
    std::map<Key, QLineSeries*> m_series;
    std::int64_t m_spanMs = 10 * 60 * 1000;
    std::int64_t m_toMs = 0;
    bool m_following = true;
    bool m_dragging = false;
    QPointF m_dragFrom;
    std::int64_t m_dragToMs = 0;
};

} // namespace mv61q::livemonitor
