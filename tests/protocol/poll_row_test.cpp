// The poll row that mv61q-cli watch and the live monitor's log both write: its columns, one decimal for
// every temperature (negative ones and the register's ends too), empty fields for what a poll did not
// give, and local ISO 8601 times with their UTC offset on either side of UTC and of midnight.

#include "poll_row.h"

#include <gtest/gtest.h>

namespace mv61q {
namespace {

constexpr std::int64_t LateEvening = 1797206399500; // 2026-12-13 23:59:59.500 UTC
constexpr PollValues Values{253, 600, TemperatureError, -35, 0, 5, -5, -32768, 32767};

TEST(PollRow, ColumnsValuesAndMissingValues) {
    EXPECT_EQ(PollCsvHeader(), "time,station,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,module,status");
    PollValues allOpen{};
    allOpen.fill(TemperatureError);
    PollValues moduleOnly = allOpen;
    moduleOnly.back() = -12;
    const struct {
        const char* what;
        PollRowFields row;
        const char* text;
    } cases[] = {
        {"values: one decimal always, negative ones, the register's ends; CH3 open",
         {LateEvening, 0, 7, Values, poll_status::Ok},
         "2026-12-13T23:59:59.500+00:00,7,25.3,60.0,,-3.5,0.0,0.5,-0.5,-3276.8,3276.7,ok"},
        {"another module's values", {LateEvening, 0, 247, Values, poll_status::OtherModule},
         "2026-12-13T23:59:59.500+00:00,247,25.3,60.0,,-3.5,0.0,0.5,-0.5,-3276.8,3276.7,other module"},
        {"eight open channels answered: a row with its status ok", {LateEvening, 0, 3, moduleOnly, poll_status::Ok},
         "2026-12-13T23:59:59.500+00:00,3,,,,,,,,,-1.2,ok"},
        {"every value open, the module's too", {LateEvening, 0, 3, allOpen, poll_status::Ok},
         "2026-12-13T23:59:59.500+00:00,3,,,,,,,,,,ok"},
        {"no answer", {LateEvening, 0, 3, std::nullopt, poll_status::NoAnswer},
         "2026-12-13T23:59:59.500+00:00,3,,,,,,,,,,no answer"},
        {"refused", {LateEvening, 0, 3, std::nullopt, poll_status::Refused},
         "2026-12-13T23:59:59.500+00:00,3,,,,,,,,,,refused"},
        {"the port's own row has no station", {LateEvening, 0, 0, std::nullopt, poll_status::PortLost},
         "2026-12-13T23:59:59.500+00:00,,,,,,,,,,,port lost"},
        {"a local time", {LateEvening, 8 * 3600, 0, std::nullopt, poll_status::PortBack},
         "2026-12-14T07:59:59.500+08:00,,,,,,,,,,,port back"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PollCsvRow(c.row), c.text) << c.what;
}

TEST(PollRow, LocalTimesWithTheirOffset) {
    const struct {
        std::int64_t timeMs;
        int offsetSeconds;
        const char* time;
        const char* date;
    } cases[] = {
        {LateEvening, 0, "2026-12-13T23:59:59.500+00:00", "2026-12-13"},
        {LateEvening, 3600, "2026-12-14T00:59:59.500+01:00", "2026-12-14"},       // past midnight ahead of UTC
        {LateEvening, -(5 * 3600 + 30 * 60), "2026-12-13T18:29:59.500-05:30", "2026-12-13"},
        {LateEvening + 500, 5 * 3600 + 45 * 60, "2026-12-14T05:45:00.000+05:45", "2026-12-14"},
        {1797206400000 + 3 * 3600 * 1000 + 7, -4 * 3600, "2026-12-13T23:00:00.007-04:00", "2026-12-13"}, // before midnight behind UTC
        {1709164800000 + 14 * 3600 * 1000, 14 * 3600, "2024-03-01T04:00:00.000+14:00", "2024-03-01"},
        {1709164800000 + 14 * 3600 * 1000, -12 * 3600, "2024-02-29T02:00:00.000-12:00", "2024-02-29"}, // a leap day
        {-1, 0, "1969-12-31T23:59:59.999+00:00", "1969-12-31"},
        {4102444800000, 0, "2100-01-01T00:00:00.000+00:00", "2100-01-01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsoTime(c.timeMs, c.offsetSeconds), c.time) << c.timeMs << " " << c.offsetSeconds;
        EXPECT_EQ(LocalDate(c.timeMs, c.offsetSeconds), c.date) << c.timeMs << " " << c.offsetSeconds;
    }
}

} // namespace
} // namespace mv61q
