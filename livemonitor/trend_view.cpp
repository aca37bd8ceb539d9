/*
 * Shows a sliding time window over the trend store and turns mouse, wheel and resize events into
 * changes of that window. The window is kept as its end and its length, and nearly each change
 * ends in Refresh, which reads the store, fits both axes and hands the visible curves to the
 * drawing item. The line series hold no points; they supply colour, name and visibility. The chart
 * and its axes are replaced whenever the stations change, so the pointers to them are valid only
 * until the next SetStations.
 */
#include "trend_view.h"

#include "trend_item.h"

#include <QDateTime>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace mv61q::livemonitor {

namespace {

constexpr std::int64_t MinSpanMs = 10 * 1000;
constexpr std::int64_t MaxSpanMs = monitor::TrendStore::DayMs;

// Eight hues for the channels; stations differ in brightness, so every series keeps its own colour.
QColor SeriesColour(int stationIndex, int channel) {
    // Station index 5 gives 230 - 1 * 40 = 190 and, since 5 / 4 is odd, the paler saturation 130.
    // Brightness and saturation together tell eight stations apart; the hue steps by 45 degrees
    // per channel.
    const int value = 230 - (stationIndex % 4) * 40;
    const int saturation = stationIndex / 4 % 2 == 0 ? 230 : 130;
    return QColor::fromHsv((channel - 1) * 45, saturation, value);
}

} // namespace

// The item must exist before SetStations runs, because the Refresh in there already sets curves on
// it. Adding it to the scene afterwards gives the scene ownership of it.
TrendView::TrendView(const monitor::TrendStore& store, QWidget* parent)
    : QChartView(parent), m_store(store), m_item(new TrendItem) {
    setRenderHint(QPainter::Antialiasing, false);
    setMouseTracking(true);
    m_toMs = QDateTime::currentMSecsSinceEpoch();
    SetStations({});
    scene()->addItem(m_item);
    // Above the chart, which lies in the same scene and would otherwise be able to cover the
    // curves.
    m_item->setZValue(10);
}

void TrendView::NameAxisAndSeries() {
    m_valueAxis->setTitleText(tr("温度(℃)"));
    for (const auto& [key, series] : m_series)
        series->setName(tr("站%1 CH%2").arg(key.station).arg(key.channel));
}

// The texts were translated when they were set, so a new language reaches them only by setting
// them again.
void TrendView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        NameAxisAndSeries();
    QChartView::changeEvent(event);
}

void TrendView::SetStations(const std::vector<std::uint8_t>& stations) {
    // A new chart each time, its series attached before it is shown: Qt Charts 6.4 does not draw a
    // date-time axis that was shown before any series was attached to it.
    auto* chart = new QChart;
    m_timeAxis = new QDateTimeAxis;
    m_valueAxis = new QValueAxis;
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->setMargins(QMargins(4, 4, 4, 4));
    m_timeAxis->setFormat(QStringLiteral("HH:mm:ss"));
    m_timeAxis->setTickCount(7);
    m_valueAxis->setLabelFormat(QStringLiteral("%.1f"));
    chart->addAxis(m_timeAxis, Qt::AlignBottom);
    chart->addAxis(m_valueAxis, Qt::AlignLeft);
    // The old series still belong to the old chart, which is deleted at the end of this method;
    // only the pointers are dropped here.
    m_series.clear();
    for (std::size_t i = 0; i < stations.size(); ++i) {
        for (int channel = 1; channel <= 8; ++channel) {
            auto* series = new QLineSeries(chart);
            series->setColor(SeriesColour(static_cast<int>(i), channel));
            chart->addSeries(series);
            series->attachAxis(m_timeAxis);
            series->attachAxis(m_valueAxis);
            // Channels are numbered from 1 in the key, while the store's lists are indexed from 0.
            m_series[{stations[i], channel}] = series;
            const int station = stations[i];
            for (QLegendMarker* marker : chart->legend()->markers(series))
                connect(marker, &QLegendMarker::clicked, this, [this, station, channel, series] {
                    // The state is read at the click, not at the connection, so calls to
                    // SetSeriesVisible from elsewhere cannot put the toggle out of step.
                    SetSeriesVisible(station, channel, !series->isVisible());
                });
        }
    }
    m_chart = chart;
    NameAxisAndSeries();
    // The columns follow the plot area's width; axis labels that change width move it.
    connect(m_chart, &QChart::plotAreaChanged, this, [this](const QRectF& plot) {
        // Refresh gives the item the current plot area, so a signal repeating that rectangle stops
        // here instead of setting off another round of axis changes.
        if (plot != m_item->boundingRect())
            Refresh();
    });
    // The axes get their range and format before the chart is put into the view.
    Refresh();
    // The view gives up the chart it showed before without deleting it (its first one included).
    const std::unique_ptr<QChart> previous(QChartView::chart());
    // The old chart must leave the view before it is deleted, which happens when `previous` goes
    // out of scope. Its series, axes and connections go with it.
    setChart(chart);
    m_chart->legend()->setVisible(!stations.empty());
}

QLineSeries* TrendView::Series(int station, int channel) const {
    const auto found = m_series.find({station, channel});
    return found == m_series.end() ? nullptr : found->second;
}

void TrendView::SetSeriesVisible(int station, int channel, bool visible) {
    QLineSeries* series = Series(station, channel);
    if (series == nullptr)
        return;
    series->setVisible(visible);
    // The legend entry stays, faded while its series is hidden, so it can be clicked back.
    for (QLegendMarker* marker : m_chart->legend()->markers(series)) {
        // Qt Charts hides a marker along with its series, so it has to be shown again after the
        // series' visibility was set.
        marker->setVisible(true);
        QBrush label = marker->labelBrush();
        QColor colour = palette().color(QPalette::WindowText);
        colour.setAlphaF(visible ? 1.0f : 0.35f);
        label.setColor(colour);
        marker->setLabelBrush(label);
        QColor fill = series->color();
        fill.setAlphaF(visible ? 1.0f : 0.2f);
        marker->setBrush(fill);
    }
    // A series shown or hidden can change the range of the value axis, so the columns are built
    // again even though the time window stayed the same.
    Refresh();
}

void TrendView::SetSpanMs(std::int64_t spanMs) {
    // Too short or too long a span is pulled to the nearest limit, not refused.
    m_spanMs = std::clamp(spanMs, MinSpanMs, MaxSpanMs);
    Follow();
}

void TrendView::Follow() {
    m_following = true;
    Refresh();
}

void TrendView::Refresh() {
    // An empty store leaves the clock as the end of the window. When not following, the end stays
    // where the wheel or the drag put it.
    if (m_following)
        m_toMs = m_store.LastTime().value_or(QDateTime::currentMSecsSinceEpoch());
    const std::int64_t from = FromMs();
    m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(m_toMs));
    // Beyond two hours the window may cross midnight unnoticed and seconds say little, so the
    // labels carry the date instead.
    const QString format = m_spanMs > 2 * 3600 * 1000 ? QStringLiteral("MM-dd HH:mm") : QStringLiteral("HH:mm:ss");
    if (m_timeAxis->format() != format)
        m_timeAxis->setFormat(format);

    const QRectF plot = m_chart->plotArea();
    // One column per whole pixel; at least one, since the plot area can have no width before the
    // first layout.
    const int columns = std::max(1, static_cast<int>(plot.width()));
    std::vector<TrendCurve> curves;
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    std::map<int, std::vector<std::vector<monitor::TrendColumn>>> views;
    for (const auto& [key, series] : m_series) {
        if (!series->isVisible())
            continue;
        auto view = views.find(key.station);
        // The store is asked once per station, at its first visible channel; the result serves the
        // station's other channels. A station with all its series hidden costs no query.
        if (view == views.end())
            view = views.emplace(key.station, m_store.View(key.station, from, m_toMs, columns)).first;
        if (view->second.size() < static_cast<std::size_t>(key.channel))
            continue;
        // Moving the columns out is possible because each station and channel pair occurs once in
        // the map, so no later pass reads this list again.
        TrendCurve curve{series->color(), std::move(view->second[static_cast<std::size_t>(key.channel - 1)])};
        for (const auto& column : curve.columns)
            if (column.has) {
                low = std::min(low, static_cast<double>(column.min));
                high = std::max(high, static_cast<double>(column.max));
            }
        curves.push_back(std::move(curve));
    }
    // Still crossed only when no visible column held a value; the axis then shows -5 to 105 once
    // the margin is added.
    if (low > high) {
        low = 0;
        high = 100;
    }
    // A margin above and below, at least a degree, so a flat line does not sit on the frame.
    const double margin = std::max(1.0, (high - low) * 0.05);
    // Whole degrees at both ends: values from 20 to 60 get a margin of 2 and the axis 18 to 62; a
    // flat 25 gets 24 to 26. The range therefore never has zero height.
    low = std::floor(low - margin);
    high = std::ceil(high + margin);
    m_valueAxis->setRange(low, high);
    // The item gets the very range set on the axis; any other would shift the curves against the
    // labels.
    m_item->SetCurves(plot, low, high, std::move(curves));
}

// Converts the position to a time and a value by the same linear scales the chart uses, then picks
// the visible series whose value near that time is closest vertically. The time in the text is the
// mouse's, not that of the poll found.
QString TrendView::ValueAt(const QPointF& scenePos) const {
    const QRectF plot = m_chart->plotArea();
    if (!plot.contains(scenePos) || plot.width() <= 0)
        return {};
    const double share = (scenePos.x() - plot.left()) / plot.width();
    const std::int64_t time = FromMs() + static_cast<std::int64_t>(share * static_cast<double>(m_spanMs));
    const double valueAtMouse =
        m_valueAxis->max() - (scenePos.y() - plot.top()) / plot.height() * (m_valueAxis->max() - m_valueAxis->min());
    // Within a few pixels' time, so that the value shown is the one under the mouse.
    const std::int64_t within = std::max<std::int64_t>(1000, m_spanMs * 3 / std::max(1, static_cast<int>(plot.width())));
    QString best;
    double bestDistance = std::numeric_limits<double>::max();
    for (const auto& [key, series] : m_series) {
        if (!series->isVisible())
            continue;
        // With 600 pixels for 10 minutes, `within` is 3000 ms, or three pixels; for a short span
        // the floor of one second applies.
        const auto value = m_store.ValueNear(key.station, key.channel - 1, time, within);
        if (value && std::abs(*value - valueAtMouse) < bestDistance) {
            bestDistance = std::abs(*value - valueAtMouse);
            best = tr("%1  %2  %3 ℃")
                       .arg(QDateTime::fromMSecsSinceEpoch(time).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                            series->name(), QString::number(*value, 'f', 1));
        }
    }
    return best;
}

void TrendView::resizeEvent(QResizeEvent* event) {
    // The base class lays out the chart for the new size first, so that Refresh reads the new plot
    // area.
    QChartView::resizeEvent(event);
    Refresh();
}

// Zooms around the time under the mouse. At a quarter of a 600 s window the pivot is 150 s after
// its start; zooming in makes the span 480 s and puts the end 360 s after the pivot, which is
// again at a quarter.
void TrendView::wheelEvent(QWheelEvent* event) {
    const QRectF plot = m_chart->plotArea();
    const QPointF scene = mapToScene(event->position().toPoint());
    const double share = plot.width() > 0 ? std::clamp((scene.x() - plot.left()) / plot.width(), 0.0, 1.0) : 1.0;
    const std::int64_t pivot = FromMs() + static_cast<std::int64_t>(share * static_cast<double>(m_spanMs));
    const double factor = event->angleDelta().y() > 0 ? 0.8 : 1.25;
    m_spanMs = std::clamp(static_cast<std::int64_t>(static_cast<double>(m_spanMs) * factor), MinSpanMs, MaxSpanMs);
    // Computed from the clamped span, so the pivot stays in place at the zoom limits too.
    m_toMs = pivot + static_cast<std::int64_t>((1.0 - share) * static_cast<double>(m_spanMs));
    m_following = false;
    Refresh();
    event->accept();
}

void TrendView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_chart->plotArea().contains(mapToScene(event->position().toPoint()))) {
        m_dragging = true;
        m_dragFrom = event->position();
        // Moves are measured from this start and not from the previous move, so rounding to
        // milliseconds does not add up during a drag.
        m_dragToMs = m_toMs;
        event->accept();
        return;
    }
    QChartView::mousePressEvent(event);
}

void TrendView::mouseMoveEvent(QMouseEvent* event) {
    const QRectF plot = m_chart->plotArea();
    if (m_dragging && plot.width() > 0) {
        const double dx = event->position().x() - m_dragFrom.x();
        // Dragging right shows earlier times: 60 of 600 pixels over a 10 minute span move the end
        // back by one minute.
        m_toMs = m_dragToMs - static_cast<std::int64_t>(dx / plot.width() * static_cast<double>(m_spanMs));
        m_following = false;
        Refresh();
    }
    // After the pan, so the text belongs to the window now shown. Outside the plot the text is
    // empty, which lets the receiver clear its line.
    emit valueUnderMouse(ValueAt(mapToScene(event->position().toPoint())));
    QChartView::mouseMoveEvent(event);
}

void TrendView::mouseReleaseEvent(QMouseEvent* event) {
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        event->accept();
        return;
    }
    QChartView::mouseReleaseEvent(event);
}

} // namespace mv61q::livemonitor
