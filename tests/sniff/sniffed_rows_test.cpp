// The rows a listen-only live monitor would take from the sniffer: the temperatures another master read,
// with the module temperature it read in another request, and its failures, in the shape of a poll's rows.

#include "bus_decoder.h"
#include "codec.h"
#include "sniffed_rows.h"

#include <gtest/gtest.h>

namespace mv61q::client {
namespace {

std::vector<Exchange> Heard(const std::vector<std::string>& frames) {
    BusDecoder decoder;
    std::vector<Exchange> exchanges;
    BusTime now{1'000'000};
    const auto take = [&](const std::vector<BusEvent>& events) {
        for (const BusEvent& event : events)
            if (event.exchange)
                exchanges.push_back(*event.exchange);
    };
    for (const std::string& frame : frames)
        take(decoder.Add(CompleteFrame(frame).value(), now += BusTime{100'000}));
    take(decoder.Finish(now + BusTime{5'000'000}));
    return exchanges;
}

std::vector<SniffedRow> Rows(const std::vector<Exchange>& exchanges) {
    SniffedRows rows;
    std::vector<SniffedRow> taken;
    for (const Exchange& exchange : exchanges)
        if (auto row = rows.Take(exchange, QDateTime::currentDateTime()))
            taken.push_back(*row);
    return taken;
}

TEST(SniffedRows, AreThePollRowsOfWhatAnotherMasterRead) {
    const auto exchanges = Heard({
        "05 03 00 20 00 01", "05 03 02 00 FB",                                                  // module temperature
        "05 03 00 28 00 08", "05 03 10 00 FA 02 58 03 E8 05 DC 07 D0 09 C4 0B B8 F8 00",        // temperatures
        "05 06 02 58 00 01", "05 06 02 58 00 01",                                               // a write: no row
        "06 03 00 28 00 08",                                                                    // no answer
        "05 03 00 2C 00 01", "05 83 02",                                                        // refused
    });
    const std::vector<SniffedRow> sniffed = Rows(exchanges);
    std::vector<PollRow> taken;
    for (const SniffedRow& row : sniffed)
        taken.push_back(row.row);
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(sniffed[0].heard, (std::array<bool, 9>{true, true, true, true, true, true, true, true, true}));
    ASSERT_TRUE(taken[0].reading.ok());
    EXPECT_EQ(taken[0].station, 5);
    EXPECT_EQ((*taken[0].reading->temperatures)[0], Temperature{250});
    EXPECT_TRUE((*taken[0].reading->temperatures)[7].IsOpen());
    EXPECT_EQ(taken[0].reading->moduleTemperature, Temperature{251}) << "from the request before";
    EXPECT_EQ(taken[1].station, 6);
    EXPECT_EQ(taken[1].reading.error.kind, ErrorKind::NoAnswer);
    EXPECT_EQ(taken[2].reading.error.kind, ErrorKind::Exception);
    EXPECT_EQ(taken[2].reading.error.exceptionCode, 2);
}

// A master that reads channels apart, and never the module temperature: what it has not read yet is no
// value (never a reading of 0 °C), and what it read before stays with the station.
TEST(SniffedRows, ValuesNotYetReadAreMarkedUnheard) {
    const auto sniffed = Rows(Heard({
        "07 03 00 28 00 02", "07 03 04 00 FA 02 58", // CH1, CH2
        "07 03 00 2E 00 02", "07 03 04 01 2C 01 90", // CH7, CH8
    }));
    ASSERT_EQ(sniffed.size(), 2u);
    EXPECT_EQ(sniffed[0].heard, (std::array<bool, 9>{true, true, false, false, false, false, false, false, false}));
    EXPECT_EQ(sniffed[1].heard, (std::array<bool, 9>{true, true, false, false, false, false, true, true, false}));
    const ModuleReading& reading = *sniffed[1].row.reading;
    EXPECT_EQ((*reading.temperatures)[0], Temperature{250});
    EXPECT_EQ((*reading.temperatures)[7], Temperature{400});
}

} // namespace
} // namespace mv61q::client
