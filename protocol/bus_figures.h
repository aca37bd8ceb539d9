#pragma once

// Running figures per station of a line that is listened to: requests, answers, requests without an
// answer, CRC errors, exceptions, the poll period (between two copies of one request) and the answer time
// (median and maximum), and the last value of every register read.

#include "bus_decoder.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace mv61q {

struct Spread {
    std::optional<BusTime> median; // of the last Samples measures
    std::optional<BusTime> max;    // of all
};

struct StationFigures {
    std::uint8_t station = 0;
    std::uint64_t requests = 0;
    std::uint64_t answers = 0;    // answered reads and acknowledged writes
    std::uint64_t noAnswers = 0;
    std::uint64_t crcErrors = 0;  // damaged answers and damaged frames naming the station
    std::uint64_t exceptions = 0;
    Spread pollPeriod;
    Spread answerTime;
    std::vector<RegisterValue> lastValues; // the last value read of each register, in register order
    std::optional<BusTime> lastValuesAt;
};

class BusFigures {
public:
    // Medians are taken over this many of the latest measures, so that memory stays bounded for days.
    static constexpr std::size_t Samples = 4096;

    void Take(const BusEvent& event);
    // Every station seen, by number.
    std::vector<StationFigures> Stations() const;

private:
    struct Measures {
        std::deque<BusTime> latest;
        std::optional<BusTime> max;
        void Add(BusTime value);
        Spread Summary() const;
    };
    struct Station {
        StationFigures figures;
        Measures period;
        Measures answer;
        std::map<std::uint64_t, BusTime> lastAsked; // when each request (function, registers, CRC) was last seen
        std::map<std::pair<Quantity, int>, RegisterValue> last;
    };
    Station& At(std::uint8_t station);
    void TakeExchange(const Exchange& exchange);

    std::map<std::uint8_t, Station> m_stations;
};

} // namespace mv61q
