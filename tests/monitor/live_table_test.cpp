// The live table: current value, statistics since the start, open and stale cells.

#include "live_table.h"

#include <gtest/gtest.h>

namespace mv61q::monitor {
namespace {

PollSample Poll(std::int64_t timeMs, std::int16_t ch1, std::int16_t ch2, bool answered = true) {
    PollSample sample;
    sample.timeMs = timeMs;
    sample.station = 5;
    sample.status = answered ? PollStatus::Ok : PollStatus::NoAnswer;
    sample.raw.fill(200);
    sample.raw[0] = ch1;
    sample.raw[1] = ch2;
    return sample;
}

TEST(LiveTable, KeepsStatisticsAndMarksOpenAndStaleCells) {
    LiveTable table;
    EXPECT_FALSE(table.Row(5, 0));
    table.Add(Poll(1000, 100, 300));
    table.Add(Poll(2000, 300, TemperatureError));
    table.Add(Poll(3000, 200, 310));

    auto row = table.Row(5, 3500);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->answering);
    const LiveCell& ch1 = row->cells[0];
    EXPECT_DOUBLE_EQ(*ch1.value, 20.0);
    EXPECT_DOUBLE_EQ(*ch1.min, 10.0);
    EXPECT_DOUBLE_EQ(*ch1.max, 30.0);
    EXPECT_DOUBLE_EQ(*ch1.mean, 20.0);
    EXPECT_EQ(ch1.ageMs, 500);
    EXPECT_FALSE(ch1.stale);
    // Channel 2 was open once: not in the statistics, and not open now.
    EXPECT_EQ(row->cells[1].samples, 2);
    EXPECT_DOUBLE_EQ(*row->cells[1].mean, 30.5);
    EXPECT_FALSE(row->cells[1].open);

    table.Add(Poll(4000, 0, TemperatureError));
    row = table.Row(5, 4000);
    EXPECT_TRUE(row->cells[1].open);
    EXPECT_FALSE(row->cells[1].value);

    // The module stops answering: the last values stay, stale, with their age.
    table.Add(Poll(5000, 999, 999, false));
    table.Add(Poll(6000, 999, 999, false));
    row = table.Row(5, 6500);
    EXPECT_FALSE(row->answering);
    EXPECT_EQ(row->missedPolls, 2);
    EXPECT_EQ(*row->lastAnswerMs, 4000);
    EXPECT_TRUE(row->cells[0].stale);
    EXPECT_DOUBLE_EQ(*row->cells[0].value, 0.0);
    EXPECT_EQ(row->cells[0].ageMs, 2500);
    // Back again.
    table.Add(Poll(7000, 50, 50));
    row = table.Row(5, 7000);
    EXPECT_TRUE(row->answering);
    EXPECT_FALSE(row->cells[0].stale);
    EXPECT_EQ(row->missedPolls, 0);
}

} // namespace
} // namespace mv61q::monitor
