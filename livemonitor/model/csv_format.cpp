/*
 * Builds the log's header and rows from poll samples: CsvRow fills a row with the raw values and
 * the status word, and PollCsvRow turns that into text.
 */
#include "csv_format.h"

namespace mv61q::monitor {

std::string CsvHeader() {
    return PollCsvHeader();
}

std::string_view StatusText(PollStatus status) {
    switch (status) {
    case PollStatus::Ok:
        return poll_status::Ok;
    case PollStatus::NoAnswer:
        return poll_status::NoAnswer;
    case PollStatus::Refused:
        return poll_status::Refused;
    case PollStatus::PortLost:
        return poll_status::PortLost;
    case PollStatus::OtherModule:
        return poll_status::OtherModule;
    }
    // Only a value outside the enum gets here, and its status is empty.
    return {};
}

std::string CsvRow(const PollSample& sample, int utcOffsetSeconds) {
    PollRowFields row{sample.timeMs, utcOffsetSeconds, sample.station, std::nullopt, StatusText(sample.status)};
    // Without an answer raw means nothing, so values stays nullopt.
    if (sample.Answered()) {
        row.values = sample.raw;
        for (int series = 0; series < SeriesPerStation; ++series)
            if (!sample.Heard(series))
                (*row.values)[static_cast<std::size_t>(series)] = TemperatureError; // not heard: empty
    }
    return PollCsvRow(row);
}

} // namespace mv61q::monitor
