/*
 * Formats poll samples as CSV text with local timestamps. CsvRow takes its time from IsoTime and
 * its last field from StatusText. IsoTime and LocalDate share CivilOf, so both give the same date
 * for the same instant and offset. Header and rows carry no line break.
 */
#include "csv_format.h"

#include "values.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace mv61q::monitor {

namespace {

struct Civil {
    int year;
    unsigned month;
    unsigned day;
    long long msOfDay;
};

// Adds the offset, then splits the result as if it were UTC. floor rounds towards the past, so
// msOfDay stays within 0..86399999 before 1970 too: localMs -1 gives 1969-12-31 and 86399999.
Civil CivilOf(std::int64_t timeMs, int utcOffsetSeconds) {
    using namespace std::chrono;
    const std::int64_t localMs = timeMs + static_cast<std::int64_t>(utcOffsetSeconds) * 1000;
    const sys_days day = floor<days>(sys_time<milliseconds>(milliseconds(localMs)));
    const year_month_day ymd(day);
    const long long msOfDay = localMs - duration_cast<milliseconds>(day.time_since_epoch()).count();
    return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
            msOfDay};
}

} // namespace

std::string CsvHeader() {
    return "time,station,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,module,status";
}

const char* StatusText(PollStatus status) {
    switch (status) {
    case PollStatus::Ok:
        return "ok";
    case PollStatus::NoAnswer:
        return "no answer";
    case PollStatus::Refused:
        return "refused";
    case PollStatus::PortLost:
        return "port lost";
    case PollStatus::OtherModule:
        return "other module";
    }
    return "";
}

std::string IsoTime(std::int64_t timeMs, int utcOffsetSeconds) {
    const Civil c = CivilOf(timeMs, utcOffsetSeconds);
    // The sign is printed separately, so hours and minutes come from the absolute value: -12600
    // gives 210 minutes, written "-03:30".
    const int offsetMinutes = std::abs(utcOffsetSeconds) / 60;
    char text[80];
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

std::string CsvRow(const PollSample& sample, int utcOffsetSeconds) {
    std::string row = IsoTime(sample.timeMs, utcOffsetSeconds) + "," + std::to_string(sample.station);
    for (std::int16_t raw : sample.raw) {
        // The comma comes before the test, so a missing value still keeps its column.
        row += ',';
        if (sample.Answered() && raw != TemperatureError)
            row += TenthsText(raw);
    }
    return row + ',' + StatusText(sample.status);
}

} // namespace mv61q::monitor
