// The trend's samples: columns per pixel over any span, gaps that stay gaps, bounded memory.

#include "trend_store.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace mv61q::monitor
