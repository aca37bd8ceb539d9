#pragma once

// One poll of one station as a CSV row: the row mv61q-cli watch writes and the live monitor logs, so
// that a file of either reads the same.
//   time,station,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,module,status
//   2026-12-13T18:33:48.123+01:00,1,25.3,60.0,,-3.5,200.0,250.0,300.0,350.0,24.9,ok
//   2026-12-13T18:33:49.123+01:00,2,,,,,,,,,,no answer
// Times are local, ISO 8601 with milliseconds and the UTC offset in force at that instant ("+00:00",
// never "Z"): the clock on the wall, and still one instant across a change to summer time. Temperatures
// are degrees Celsius with one decimal and a point ("25.0", "-0.5"), the module's resolution, the same
// shape in every row. An empty field is a value the poll did not give: an open channel (the
// open-circuit value), a value not read, and every value of a poll without any (its status says why).

#include "registers.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mv61q {

// The status column. Rows with values: "ok", "other module" (another module ID than at the start
// answered at the station). Rows without: "no answer", "refused", "port lost", and "port back" (a row
// of the port itself, without a station, when it returns).
namespace poll_status {
inline constexpr std::string_view Ok = "ok";
inline constexpr std::string_view OtherModule = "other module";
inline constexpr std::string_view NoAnswer = "no answer";
inline constexpr std::string_view Refused = "refused";
inline constexpr std::string_view PortLost = "port lost";
inline constexpr std::string_view PortBack = "port back";
} // namespace poll_status

// Channels 1..8, then the module's own temperature: registers in tenths of a degree.
using PollValues = std::array<std::int16_t, reg::Channels + 1>;

struct PollRowFields {
    std::int64_t timeMs = 0;  // milliseconds since 1970-01-01 UTC
    int utcOffsetSeconds = 0; // the local offset from UTC at timeMs
    int station = 0;          // 0: a row of the port itself, an empty field
    std::optional<PollValues> values; // nothing: a poll without values, all fields empty
    std::string_view status = poll_status::Ok;
};

// The header line, without its line break.
std::string PollCsvHeader();
// The row, without its line break.
std::string PollCsvRow(const PollRowFields& row);
// A temperature field: "25.0", "-0.5"; empty for the open-circuit value.
std::string TemperatureField(std::int16_t tenths);

// 2026-12-13T18:33:48.123+01:00 for the instant timeMs where the clock is utcOffsetSeconds ahead of UTC.
std::string IsoTime(std::int64_t timeMs, int utcOffsetSeconds);
// The local calendar date of an instant, "2026-12-13".
std::string LocalDate(std::int64_t timeMs, int utcOffsetSeconds);

} // namespace mv61q
