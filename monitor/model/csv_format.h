#pragma once

// The live monitor's log format, one row per poll of a station:
//   time,station,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,module
//   2026-12-13T18:33:48.123+01:00,1,25.3,60,,150.2,200,250,300,350,24.9
// Times are ISO 8601 with the UTC offset in force at that instant; values are degrees Celsius with a
// point; an open channel is an empty field. A poll that got no answer is a row whose values are all
// empty, so the gap shows in the file.

#include "poll_sample.h"

#include <cstdint>
#include <string>

namespace mv61q::monitor {

std::string CsvHeader();
// `utcOffsetSeconds`: the local offset from UTC at the sample's time.
std::string CsvRow(const PollSample& sample, int utcOffsetSeconds);
// 2026-12-13T18:33:48.123+01:00 (Z is never used: the offset is always written).
std::string IsoTime(std::int64_t timeMs, int utcOffsetSeconds);
// The local calendar date of an instant, "2026-12-13".
std::string LocalDate(std::int64_t timeMs, int utcOffsetSeconds);

} // namespace mv61q::monitor
