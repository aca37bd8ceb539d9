#pragma once

// The live monitor's log format: one row per poll of a station, the poll row of mv61q-cli watch
// (poll_row.h: time,station,ch1..ch8,module,status; local ISO 8601 times with their UTC offset; °C with
// one decimal; an empty field for an open channel or a value not heard). The status tells a row with
// values ("ok"; "other module": another module ID than at the start answered at the station) from a
// poll without any ("no answer", "refused", "port lost"), whose values are all empty: so eight open
// channels and a missed poll differ.

#include "poll_row.h"
#include "poll_sample.h"

#include <string>
#include <string_view>

namespace mv61q::monitor {

std::string CsvHeader();
std::string_view StatusText(PollStatus status);
// `utcOffsetSeconds`: the local offset from UTC at the sample's time.
std::string CsvRow(const PollSample& sample, int utcOffsetSeconds);

} // namespace mv61q::monitor
