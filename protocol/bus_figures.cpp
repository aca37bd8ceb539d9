/*
 * Keeps running figures for each station from the decoder's events. Take counts damaged frames
 * itself and passes exchanges to TakeExchange, which updates counters, poll periods, answer times
 * and last values under the station the request was addressed to, so an answered request to
 * station 0 is counted under 0. Stations builds a fresh snapshot on each call and works out the
 * medians only then.
 */
#include "bus_figures.h"

#include <algorithm>

namespace mv61q {

namespace {

// Distinct requests remembered per station for the poll period; a stream of ever new ones starts over.
constexpr std::size_t RememberedRequests = 256;

} // namespace

void BusFigures::Measures::Add(BusTime value) {
    latest.push_back(value);
    if (latest.size() > Samples)
        latest.pop_front();
    // The maximum covers every value ever added, while the median sees only the latest Samples of
    // them.
    max = std::max(max.value_or(value), value);
}

Spread BusFigures::Measures::Summary() const {
    Spread spread;
    spread.max = max;
    if (!latest.empty()) {
        // The copy is reordered instead of latest, whose order of arrival Add needs to drop the
        // oldest.
        std::vector<BusTime> sorted(latest.begin(), latest.end());
        // For an even number this is the upper of the two middle values: 1, 2, 3 and 4 ms give 3
        // ms.
        const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
        std::nth_element(sorted.begin(), middle, sorted.end());
        spread.median = *middle;
    }
    return spread;
}

// Creates the station's entry when it is first mentioned, so a station appears in the list from
// its first exchange or damaged frame.
BusFigures::Station& BusFigures::At(std::uint8_t station) {
    Station& at = m_stations[station];
    at.figures.station = station;
    return at;
}

void BusFigures::Take(const BusEvent& event) {
    switch (event.kind) {
    case BusEvent::Kind::Exchange:
        return TakeExchange(*event.exchange);
    case BusEvent::Kind::DamagedFrame:
        ++At(event.station).figures.crcErrors;
        return;
    case BusEvent::Kind::UnpairedAnswer:
    case BusEvent::Kind::Noise:
    case BusEvent::Kind::CoarseTiming:
        return;
    }
}

void BusFigures::TakeExchange(const Exchange& exchange) {
    Station& station = At(exchange.request.station);
    StationFigures& figures = station.figures;
    ++figures.requests;
    const Request& request = exchange.request;
    const std::size_t size = request.frame.size();
    // Two copies of one request have the same function, registers and CRC (the CRC covers the values).
    const std::uint64_t key = std::uint64_t{request.function} << 48 | std::uint64_t{request.first} << 32 |
                              std::uint64_t{request.count} << 16 | WordAt(request.frame, size - 2);
    auto asked = station.lastAsked.find(key);
    if (asked != station.lastAsked.end()) {
        // The period runs from start to start of equal requests, whatever became of the earlier
        // one.
        station.period.Add(exchange.requestStart - asked->second);
        asked->second = exchange.requestStart;
    } else {
        // After the clearing, each request must be seen twice again before it adds a period; the
        // periods already measured stay.
        if (station.lastAsked.size() >= RememberedRequests)
            station.lastAsked.clear();
        station.lastAsked.emplace(key, exchange.requestStart);
    }
    switch (exchange.outcome) {
    case Outcome::Answered:
        ++figures.answers;
        break;
    case Outcome::Refused:
        ++figures.exceptions;
        break;
    case Outcome::NoAnswer:
        ++figures.noAnswers;
        break;
    case Outcome::Damaged:
        ++figures.crcErrors;
        break;
    case Outcome::Broadcast:
    case Outcome::CaptureEnded:
        break;
    }
    // A damaged answer is left out, as its start may not be the real start of the answer.
    if ((exchange.outcome == Outcome::Answered || exchange.outcome == Outcome::Refused) && exchange.answerDelay)
        station.answer.Add(*exchange.answerDelay);
    // Only answered reads change the last values; what a write asked for is not taken as the
    // station's state.
    if (exchange.outcome == Outcome::Answered && exchange.IsRead() && !exchange.values.empty()) {
        for (const RegisterValue& value : exchange.values)
            station.last[{value.quantity, value.channel}] = value;
        figures.lastValuesAt = exchange.answer->end;
    }
}

std::vector<StationFigures> BusFigures::Stations() const {
    std::vector<StationFigures> stations;
    for (const auto& [number, station] : m_stations) {
        // Works on a copy, so the stored figures never hold medians or a value list.
        StationFigures figures = station.figures;
        figures.pollPeriod = station.period.Summary();
        figures.answerTime = station.answer.Summary();
        for (const auto& [key, value] : station.last)
            figures.lastValues.push_back(value);
        stations.push_back(std::move(figures));
    }
    return stations;
}

} // namespace mv61q
