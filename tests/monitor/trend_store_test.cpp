// The trend's samples: columns per pixel over any span, gaps that stay gaps, bounded memory.

#include "trend_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace mv61q::monitor {
namespace {

constexpr std::int64_t Start = 1'700'000'400'000; // some instant on a ten-minute boundary, in ms

PollSample Poll(std::int64_t timeMs, int station, std::int16_t ch1, bool answered = true) {
    PollSample sample;
    sample.timeMs = timeMs;
    sample.station = station;
    sample.status = answered ? PollStatus::Ok : PollStatus::NoAnswer;
    sample.raw.fill(250);
    sample.raw[0] = ch1;
    return sample;
}

TEST(TrendStore, ColumnsHoldTheMinAndMaxOfTheirSamples) {
    TrendStore store;
    // Ten polls a second apart: 10.0, 11.0, ... 19.0 degrees on channel 1.
    for (int i = 0; i < 10; ++i)
        store.Add(Poll(Start + i * 1000, 1, static_cast<std::int16_t>(100 + 10 * i)));
    const auto view = store.View(1, Start, Start + 10'000, 2);
    ASSERT_EQ(view.size(), static_cast<std::size_t>(SeriesPerStation));
    ASSERT_EQ(view[0].size(), 2u);
    EXPECT_FLOAT_EQ(view[0][0].min, 10.0f);
    EXPECT_FLOAT_EQ(view[0][0].max, 14.0f);
    EXPECT_FLOAT_EQ(view[0][1].min, 15.0f);
    EXPECT_FLOAT_EQ(view[0][1].max, 19.0f);
    EXPECT_FALSE(view[0][1].gapBefore);
    EXPECT_FLOAT_EQ(view[ModuleSeries][1].max, 25.0f);
    // Another station, and a range with nothing in it.
    EXPECT_FALSE(store.View(2, Start, Start + 10'000, 2)[0][0].has);
    EXPECT_FALSE(store.View(1, Start + 20'000, Start + 30'000, 4)[0][3].has);
}

TEST(TrendStore, OpenChannelsAndMissedPollsAreGaps) {
    TrendStore store;
    store.Add(Poll(Start, 1, 100));
    store.Add(Poll(Start + 1000, 1, TemperatureError)); // open: a gap, not -204.8
    store.Add(Poll(Start + 2000, 1, 120));
    store.Add(Poll(Start + 3000, 1, 130, false)); // no answer
    store.Add(Poll(Start + 4000, 1, 140));
    const auto view = store.View(1, Start, Start + 5000, 5);
    const auto& ch1 = view[0];
    EXPECT_TRUE(ch1[0].has);
    EXPECT_FALSE(ch1[1].has);
    EXPECT_TRUE(ch1[2].has && ch1[2].gapBefore);
    EXPECT_FALSE(ch1[3].has);
    EXPECT_TRUE(ch1[4].has && ch1[4].gapBefore);
    EXPECT_FLOAT_EQ(ch1[4].min, 14.0f);
    // The missed poll hides the other series too; channel 2 was never open.
    EXPECT_TRUE(view[1][4].gapBefore);
    EXPECT_FALSE(view[1][2].gapBefore);
    EXPECT_FALSE(store.ValueNear(1, 0, Start + 1000, 400));
    EXPECT_FLOAT_EQ(*store.ValueNear(1, 0, Start + 2100, 400), 12.0f);
}

// A chart that follows the newest poll shows a span longer than the run so far: its range starts
// before the first poll, which lies off the summaries' round times. The detail still covers it, so a
// short gap stays a gap rather than vanishing into a ten-minute bucket.
TEST(TrendStore, AViewFromBeforeTheFirstPollKeepsItsDetail) {
    TrendStore store;
    const std::int64_t first = Start + 123'456;
    for (int i = 0; i < 150; ++i)
        store.Add(Poll(first + i * 2000, 1, i >= 50 && i < 90 ? TemperatureError : static_cast<std::int16_t>(100 + i % 3)));
    const std::int64_t to = first + 149 * 2000 + 1;
    const auto view = store.View(1, to - 600'000, to, 600);
    const auto column = [&](std::int64_t timeMs) { return view[0][static_cast<std::size_t>((timeMs - (to - 600'000)) / 1000)]; };
    EXPECT_TRUE(column(first + 10 * 2000).has);
    for (int i = 50; i < 90; ++i)
        EXPECT_FALSE(column(first + i * 2000).has) << i;
    EXPECT_TRUE(column(first + 90 * 2000).has && column(first + 90 * 2000).gapBefore);
    EXPECT_FALSE(column(first - 30'000).has) << "nothing before the first poll";
}

TEST(TrendStore, OldPollsFoldIntoMinMaxBucketsThatStillShow) {
    // One minute of full detail.
    TrendStore store(60'000);
    for (int i = 0; i < 600; ++i) // ten minutes, one poll a second, channel 1 counting up by 0.1
        store.Add(Poll(Start + i * 1000, 1, static_cast<std::int16_t>(i)));
    EXPECT_LE(store.DetailedPolls(), 61u);
    EXPECT_LT(store.Buckets(), 30u); // ten seconds for a minute, minutes, and one ten-minute bucket
    // The whole ten minutes in ten columns: each column still covers its own range of values.
    const auto ch1 = store.View(1, Start, Start + 600'000, 10)[0];
    for (int c = 0; c < 10; ++c) {
        SCOPED_TRACE(c);
        ASSERT_TRUE(ch1[static_cast<std::size_t>(c)].has);
        EXPECT_NEAR(ch1[static_cast<std::size_t>(c)].min, c * 6.0f, 1.0f);
        EXPECT_NEAR(ch1[static_cast<std::size_t>(c)].max, c * 6.0f + 5.9f, 1.0f);
    }
    EXPECT_NEAR(*store.ValueNear(1, 0, Start + 5000, 500), 2.95f, 0.01f); // the middle of its minute
    EXPECT_EQ(*store.FirstTime(), Start);
    EXPECT_EQ(*store.LastTime(), Start + 599'000);
}

TEST(TrendStore, AGapFoldedAwayStillBreaksTheLine) {
    TrendStore store(10'000);
    store.Add(Poll(Start, 1, 100));
    store.Add(Poll(Start + 15'000, 1, 0, false));
    store.Add(Poll(Start + 30'000, 1, 120));
    store.Add(Poll(Start + 60'000, 1, 130)); // folds everything before Start + 50 s
    const auto ch1 = store.View(1, Start - 10'000, Start + 70'000, 8)[0];
    int withGap = 0;
    for (const auto& column : ch1)
        withGap += column.has && column.gapBefore ? 1 : 0;
    EXPECT_EQ(withGap, 1);
}

// The columns against a reference worked out sample by sample: every column holds exactly the
// lowest and highest value that falls into it, so that a spike of a single poll in a day is not lost.
// Beyond ten seconds a column the store answers from its summaries, whose buckets (the widest no wider
// than a column) each fall whole into the column that holds their middle: the reference places each
// sample where its bucket goes.
TEST(TrendStore, ColumnsHoldTheExtremesOfExactlyTheirSamples) {
    struct Case {
        const char* name;
        int polls;
        std::int64_t intervalMs;
        std::int64_t fromOffsetMs; // the view's start after the first poll
        std::int64_t spanMs;
        int columns;
        std::int64_t bucketMs; // 0: full detail
    };
    const Case cases[] = {
        {"a day, a spike of one poll, 1258 columns", 86'400, 1000, 0, 86'400'000, 1258, 60'000},
        {"ten minutes of noise at full detail", 600, 1000, 0, 600'000, 900, 0},
        {"an hour of noise, 300 columns", 3600, 1000, 0, 3'600'000, 300, 10'000},
        {"six hours, 250 columns", 21'600, 1000, 0, 21'600'000, 250, 60'000},
        {"a day, 100 columns", 86'400, 1000, 0, 86'400'000, 100, 600'000},
        {"a range off the buckets' grid", 7200, 500, 12'345, 3'000'000, 217, 10'000},
        {"polls slower than the columns", 300, 7000, 0, 2'100'000, 1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrendStore store;
        std::vector<std::pair<std::int64_t, std::int16_t>> samples;
        std::uint32_t noise = 12345;
        for (int i = 0; i < c.polls; ++i) {
            noise = noise * 1'103'515'245u + 12'345u;
            std::int16_t value = static_cast<std::int16_t>(200 + (noise >> 16) % 100);
            if (i == c.polls / 2 + 7)
                value = 900; // the spike
            if (i % 997 == 3)
                value = TemperatureError; // open now and then
            const std::int64_t time = Start + i * c.intervalMs;
            store.Add(Poll(time, 1, value));
            samples.emplace_back(time, value);
        }
        const std::int64_t from = Start + c.fromOffsetMs;
        const std::int64_t to = from + c.spanMs;
        const auto ch1 = store.View(1, from, to, c.columns)[0];
        ASSERT_EQ(ch1.size(), static_cast<std::size_t>(c.columns));

        std::vector<std::optional<std::pair<std::int16_t, std::int16_t>>> reference(static_cast<std::size_t>(c.columns));
        for (const auto& [time, value] : samples) {
            std::int64_t at = time;
            if (c.bucketMs > 0) {
                const std::int64_t bucket = time - time % c.bucketMs;
                if (bucket + c.bucketMs <= from || bucket >= to)
                    continue;
                at = std::clamp(bucket + c.bucketMs / 2, from, to - 1);
            } else if (time < from || time >= to) {
                continue;
            }
            if (value == TemperatureError)
                continue;
            auto& cell = reference[static_cast<std::size_t>((at - from) * c.columns / (to - from))];
            cell = cell ? std::pair{std::min(cell->first, value), std::max(cell->second, value)} : std::pair{value, value};
        }
        int withValues = 0;
        for (std::size_t column = 0; column < ch1.size(); ++column) {
            SCOPED_TRACE(column);
            ASSERT_EQ(ch1[column].has, reference[column].has_value());
            if (!reference[column])
                continue;
            ++withValues;
            EXPECT_EQ(ch1[column].min, static_cast<float>(reference[column]->first) / 10.0f);
            EXPECT_EQ(ch1[column].max, static_cast<float>(reference[column]->second) / 10.0f);
        }
        EXPECT_GT(withValues, c.columns / 4);
        const auto highest = std::max_element(ch1.begin(), ch1.end(),
                                              [](const TrendColumn& a, const TrendColumn& b) { return a.max < b.max; });
        EXPECT_EQ(highest->max, 90.0f) << "the spike shows";
    }
}

} // namespace
} // namespace mv61q::monitor
