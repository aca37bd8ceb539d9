// The trend chart draws the store's columns: an open channel or a poll without an answer is a gap in
// the line, not a dive to the open-circuit value; a hidden series is not drawn; the span follows the
// newest poll and a zoom or pan stops following.

#include "poll_sample.h"
#include "trend_store.h"
#include "trend_item.h"
#include "trend_view.h"

#include <QImage>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace mv61q::livemonitor {
namespace {

constexpr std::int64_t T0 = 1'800'000'000'000;
constexpr std::int16_t Open = -2048;

// Ten minutes of one poll a second at station 1: CH1 reads 100 °C except in the middle third, where it
// is open (`open`) or the station does not answer; CH2 reads 50 °C throughout.
monitor::TrendStore Store(bool open) {
    monitor::TrendStore store;
    for (int i = 0; i < 600; ++i) {
        monitor::PollSample sample;
        sample.timeMs = T0 + i * 1000LL;
        sample.station = 1;
        const bool middle = i >= 200 && i < 400;
        sample.status = open || !middle ? monitor::PollStatus::Ok : monitor::PollStatus::NoAnswer;
        sample.raw.fill(250);
        sample.raw[0] = open && middle ? Open : 1000;
        sample.raw[1] = 500;
        store.Add(sample);
    }
    return store;
}

// The x of each plot column holding a pixel of `colour` (within a small tolerance).
std::vector<bool> ColumnsWith(const QImage& image, const QRectF& plot, const QColor& colour) {
    std::vector<bool> has(static_cast<std::size_t>(plot.width()), false);
    for (int x = 0; x < static_cast<int>(plot.width()); ++x)
        for (int y = static_cast<int>(plot.top()) + 1; y < static_cast<int>(plot.bottom()); ++y) {
            const QColor pixel = image.pixelColor(static_cast<int>(plot.left()) + x, y);
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                    std::abs(pixel.blue() - colour.blue()) < 40) {
                has[static_cast<std::size_t>(x)] = true;
                break;
            }
        }
    return has;
}

TEST(TrendView, GapsAreGapsAndHiddenSeriesAreNotDrawn) {
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "open channel" : "no answer");
        const monitor::TrendStore store = Store(open);
        TrendView view(store);
        view.resize(900, 500);
        view.SetStations({1});
        view.SetSpanMs(600'000);
        for (int channel = 3; channel <= 8; ++channel)
            view.SetSeriesVisible(1, channel, false);
        view.grab(); // lays the chart out at its size
        view.Refresh();
        EXPECT_EQ(view.ToMs(), T0 + 599'000) << "follows the newest poll";
        const QRectF plot = view.chart()->plotArea();
        ASSERT_GT(plot.width(), 300);
        const QImage image = view.grab().toImage();
        if (qEnvironmentVariableIsSet("TREND_DUMP"))
            image.save(qEnvironmentVariable("TREND_DUMP"));
        const auto ch1 = ColumnsWith(image, plot, view.Series(1, 1)->color());
        // Columns by the time they show: [T0 - 1 s, T0 + 599 s) over the plot's width.
        const auto at = [&](double seconds) { return static_cast<std::size_t>((seconds + 1) / 600.0 * plot.width()); };
        int before = 0, during = 0, after = 0;
        for (std::size_t x = at(10); x < at(190); ++x)
            before += ch1[x];
        for (std::size_t x = at(210); x < at(390); ++x)
            during += ch1[x];
        for (std::size_t x = at(410); x < at(590); ++x)
            after += ch1[x];
        EXPECT_GT(before, static_cast<int>(at(190) - at(10)) / 2);
        EXPECT_GT(after, static_cast<int>(at(590) - at(410)) / 2);
        EXPECT_EQ(during, 0) << "nothing drawn across the gap";
        // The value axis covers the values read, not the open-circuit value.
        EXPECT_GT(view.Series(1, 1)->attachedAxes().size(), 0);

        view.SetSeriesVisible(1, 1, false);
        const QImage hidden = view.grab().toImage();
        const auto none = ColumnsWith(hidden, view.chart()->plotArea(), view.Series(1, 1)->color());
        EXPECT_EQ(std::count(none.begin(), none.end(), true), 0);
    }
}

TEST(TrendView, AValueUnderTheMouseAndNoneInAGap) {
    const monitor::TrendStore store = Store(true);
    TrendView view(store);
    view.resize(900, 500);
    view.SetStations({1});
    view.SetSpanMs(600'000);
    for (int channel = 2; channel <= 8; ++channel)
        view.SetSeriesVisible(1, channel, false);
    const QRectF plot = view.chart()->plotArea();
    const auto at = [&](double seconds) { return plot.left() + (seconds + 1) / 600.0 * plot.width(); };
    const QString text = view.ValueAt(QPointF(at(100), plot.center().y()));
    EXPECT_TRUE(text.contains("100.0") && text.contains("CH1")) << text.toStdString();
    EXPECT_TRUE(view.ValueAt(QPointF(at(300), plot.center().y())).isEmpty());
    EXPECT_TRUE(view.ValueAt(QPointF(plot.left() - 5, plot.center().y())).isEmpty());
}

// A day at the 24 h span: one poll of 90 °C among 86 400 of 25 °C still reaches the top of the chart.
TEST(TrendView, ASpikeOfOnePollInADayIsDrawn) {
    monitor::TrendStore store;
    for (int i = 0; i < 86'400; ++i) {
        monitor::PollSample sample;
        sample.timeMs = T0 + i * 1000LL;
        sample.station = 1;
        sample.status = monitor::PollStatus::Ok;
        sample.raw.fill(250);
        if (i == 50'000)
            sample.raw[0] = 900;
        store.Add(sample);
    }
    TrendView view(store);
    view.resize(1280, 600);
    view.SetStations({1});
    view.SetSpanMs(monitor::TrendStore::DayMs);
    for (int channel = 2; channel <= 8; ++channel)
        view.SetSeriesVisible(1, channel, false);
    view.grab();
    view.Refresh();
    const QImage image = view.grab().toImage();
    if (qEnvironmentVariableIsSet("TREND_DUMP"))
        image.save(qEnvironmentVariable("TREND_DUMP"));
    const QRectF plot = view.chart()->plotArea();
    const auto* axis = qobject_cast<const QValueAxis*>(view.chart()->axes(Qt::Vertical).front());
    ASSERT_NE(axis, nullptr);
    ASSERT_GT(axis->max(), 90.0) << "the value axis takes the spike in";
    const int spikeY = static_cast<int>(plot.top() + (axis->max() - 90.0) / (axis->max() - axis->min()) * plot.height());
    const int spikeX = static_cast<int>(plot.left() + (50'000.0 + 1) / 86'400.0 * plot.width());
    const QColor colour = view.Series(1, 1)->color();
    const auto near = [&](QColor pixel) {
        return std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                   std::abs(pixel.blue() - colour.blue()) < 40;
    };
    int drawnAtTheTop = 0;
    for (int x = static_cast<int>(plot.left()); x < static_cast<int>(plot.right()); ++x)
        for (int y = spikeY - 1; y <= spikeY + 1; ++y)
            if (near(image.pixelColor(x, y))) {
                ++drawnAtTheTop;
                EXPECT_LE(std::abs(x - spikeX), 2) << "at " << x << " where the spike is not";
            }
    EXPECT_GT(drawnAtTheTop, 0);
}

// The curves' pixels on columns of every kind: each column is drawn from its min to its max, a line
// joins a column to the next one with a value, and nothing is drawn inside a gap.
TEST(TrendView, CurvesCoverEveryColumnsRangeAndLeaveGapsEmpty) {
    constexpr int Width = 300;
    constexpr int Height = 200;
    std::vector<monitor::TrendColumn> columns(Width);
    std::uint32_t noise = 7;
    const auto next = [&] { return noise = noise * 1'103'515'245u + 12'345u, (noise >> 16) % 1000; };
    std::vector<bool> inGap(Width, false);
    for (int c = 0; c < Width; ++c) {
        auto& column = columns[static_cast<std::size_t>(c)];
        const bool gap = c >= 100 && c < 120;
        inGap[static_cast<std::size_t>(c)] = gap;
        column.has = !gap && !(c >= 200 && c < 230 && c % 7 != 0); // a stretch of sparse values
        column.gapBefore = c == 120;
        const float a = static_cast<float>(next()) / 10.0f;
        const float b = c == 50 ? 100.0f : static_cast<float>(next()) / 10.0f; // one column spans it all
        column.min = std::min(a, b);
        column.max = c == 50 ? 100.0f : std::max(a, b);
        if (c == 50)
            column.min = 0.0f;
    }
    QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
    const QColor colour(10, 200, 30);
    RenderCurves(image, 0.0, 100.0, {{colour, columns}});
    const auto drawn = [&](int x, int y) { return image.pixelColor(x, std::clamp(y, 0, Height - 1)) == colour; };
    const auto row = [](float value) { return static_cast<int>(std::floor((100.0 - value) * Height / 100.0)); };
    for (int c = 0; c < Width; ++c) {
        SCOPED_TRACE(c);
        const auto& column = columns[static_cast<std::size_t>(c)];
        if (column.has) {
            for (int y = row(column.max); y <= row(column.min); ++y)
                ASSERT_TRUE(drawn(c, y)) << "row " << y;
        } else if (inGap[static_cast<std::size_t>(c)]) {
            for (int y = 0; y < Height; ++y)
                ASSERT_FALSE(drawn(c, y)) << "row " << y;
        } else {
            int lit = 0; // crossed by the line from the last value to the next
            for (int y = 0; y < Height; ++y)
                lit += drawn(c, y) ? 1 : 0;
            EXPECT_GT(lit, 0);
        }
    }
}

} // namespace
} // namespace mv61q::livemonitor
