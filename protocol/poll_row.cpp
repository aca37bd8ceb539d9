/*
 * Formats poll results as CSV text. PollCsvRow builds a row from IsoTime and TemperatureField;
 * IsoTime and LocalDate both split the instant through CivilOf, so their dates agree.
 */
#include "poll_row.h"

#include "values.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace mv61q {

namespace {

struct Civil {
    int year;
    unsigned month;
    unsigned day;
    long long msOfDay;
};

Civil CivilOf(std::int64_t timeMs, int utcOffsetSeconds) {
    using namespace std::chrono;
    // The offset is added before the split, so the date changes at local midnight.
    const std::int64_t localMs = timeMs + static_cast<std::int64_t>(utcOffsetSeconds) * 1000;
    // floor rounds down before 1970 too, keeping msOfDay non-negative: -1 ms gives 1969-12-31 and
    // 86399999.
    const sys_days day = floor<days>(sys_time<milliseconds>(milliseconds(localMs)));
    const year_month_day ymd(day);
    const long long msOfDay = localMs - duration_cast<milliseconds>(day.time_since_epoch()).count();
    return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
            msOfDay};
}

} // namespace

std::string PollCsvHeader() {
    std::string header = "time,station";
    for (int channel = 1; channel <= reg::Channels; ++channel)
        header += ",ch" + std::to_string(channel);
    return header + ",module,status";
}

std::string TemperatureField(std::int16_t tenths) {
    return tenths == TemperatureError ? std::string() : OneDecimalText(tenths);
}

std::string PollCsvRow(const PollRowFields& row) {
    std::string text = IsoTime(row.timeMs, row.utcOffsetSeconds) + ',';
    if (row.station != 0)
        text += std::to_string(row.station);
    // The commas are written even without values, so each row has as many columns as the header.
    for (std::size_t i = 0; i < PollValues{}.size(); ++i) {
        text += ',';
        if (row.values)
            text += TemperatureField((*row.values)[i]);
    }
    text += ',';
    return text.append(row.status);
}

std::string IsoTime(std::int64_t timeMs, int utcOffsetSeconds) {
    const Civil c = CivilOf(timeMs, utcOffsetSeconds);
    // The sign is printed separately, so the division works on the absolute value: -12600 s gives
    // 210 minutes, printed as "-03:30".
    const int offsetMinutes = std::abs(utcOffsetSeconds) / 60;
    char text[80];
    // For example, msOfDay 66828123 prints as 18:33:48.123.
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lld%c%02d:%02d", c.year, c.month, c.day,
                  c.msOfDay / 3600000, c.msOfDay / 60000 % 60, c.msOfDay / 1000 % 60, c.msOfDay % 1000,
                  utcOffsetSeconds < 0 ? '-' : '+', offsetMinutes / 60, offsetMinutes % 60);
    return text;
}

std::string LocalDate(std::int64_t timeMs, int utcOffsetSeconds) {
    const Civil c = CivilOf(timeMs, utcOffsetSeconds);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", c.year, c.month, c.day);
    return text;
}

} // namespace mv61q
