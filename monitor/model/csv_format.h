#pragma once

// The live monitor's log format, one row per poll of a station:
//   time,station,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,module,status
//   2026-12-13T18:33:48.123+01:00,1,25.3,60,,150.2,200,250,300,350,24.9,ok
// Times are ISO 8601 with the UTC offset in force at that instant; values are degrees Celsius with a
// point; an open channel is an empty field. The status tells a row with values ("ok"; "other module":
// another module ID than at the start answered at the station) from a poll without any ("no answer",
// "refused", "port lost"), whose values are all empty: so eight open channels and a missed poll differ.
// The words are those of mv61q-cli watch's status column.

#include "poll_sample.h"

#include <cstdint>
#include <string>

namespace mv61q::monitor {

std::string CsvHeader();
// "ok", "no answer", "refused", "port lost", "other module".
const char* StatusText(PollStatus status);
// `utcOffsetSeconds`: the local offset from UTC at the sample's time.
std::string CsvRow(const PollSample& sample, int utcOffsetSeconds);
// 2026-12-13T18:33:48.123+01:00 (Z is never used: the offset is always written).
std::string IsoTime(std::int64_t timeMs, int utcOffsetSeconds);
// The local calendar date of an instant, "2026-12-13".
std::string LocalDate(std::int64_t timeMs, int utcOffsetSeconds);

} // namespace mv61q::monitor
