// Finding a line's settings by listening, against a model of a serial receiver: a polled line at a rate
// and parity is found as exactly that, and a quiet or noisy line is never taken for found.

#include "line_search.h"
#include "codec.h"
#include "uart_wire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace mv61q::sniff::test {
namespace {

using namespace std::chrono_literals;

const Bytes Request = CompleteFrame("01 03 00 28 00 08").value();
const Bytes Answer = CompleteFrame("01 03 10 00 FA 02 58 03 E8 05 DC 07 D0 09 C4 0B B8 F8 00").value();

UartSettings Uart(const LineCodes& line) {
    return {BaudRateOfCode(line.baud).value_or(9600), line.parity, line.stopBits == 2 ? 2 : 1};
}

std::vector<LineCodes> Plan() {
    return SearchPlan({9600, 19200, 38400, 57600, 115200, 4800, 2400, 1200}, 0);
}

// What the search hears of `sent` (bursts by start time) in ticks of 50 ms, up to `limit`; the step it ends on.
LineSearch::Step Listen(LineSearch& search, const std::vector<std::pair<BusTime, Bytes>>& sent, const UartSettings& line,
                        BusTime limit) {
    std::size_t next = 0;
    for (BusTime tick{50ms}; tick <= limit; tick += 50ms) {
        for (; next < sent.size() && sent[next].first < tick; ++next) {
            for (const ReceivedByte& byte : Receive(sent[next].second, line, Uart(search.Current()))) {
                const BusTime at = sent[next].first + byte.at;
                search.Add(&byte.byte, 1, at);
            }
        }
        switch (search.Judge(tick)) {
        case LineSearch::Step::Found:
            return LineSearch::Step::Found;
        case LineSearch::Step::Next:
            search.Advance(tick);
            break;
        case LineSearch::Step::Listen:
            break;
        }
    }
    return LineSearch::Step::Listen;
}

// A master polling station 1 every 100 ms; the answer 5 ms after the request.
std::vector<std::pair<BusTime, Bytes>> PollLoop(const UartSettings& line, BusTime until) {
    std::vector<std::pair<BusTime, Bytes>> sent;
    for (BusTime at{7ms}; at < until; at += 100ms) {
        sent.emplace_back(at, Request);
        sent.emplace_back(at + CharacterTime(line) * static_cast<long long>(Request.size()) + 5ms, Answer);
    }
    return sent;
}

TEST(LineSearch, FindsTheRateAndParityOfAPolledLine) {
    const std::vector<LineCodes> lines{{6, 0, 2}, {5, 0, 0}, {7, 0, 1}, {10, 0, 0}, {4, 0, 2}, {11, 0, 1}};
    for (const LineCodes& line : lines) {
        SCOPED_TRACE(DescribeLine(line));
        LineSearch search(Plan(), BusTime{0});
        const UartSettings uart = Uart(line);
        ASSERT_EQ(Listen(search, PollLoop(uart, 600s), uart, 600s), LineSearch::Step::Found);
        EXPECT_EQ(search.Current().baud, line.baud);
        EXPECT_EQ(search.Current().parity, line.parity);
        // What was heard at the setting found is handed on: a request with its answer, values and all.
        const auto heard = search.TakeEvents();
        const auto answered = std::find_if(heard.begin(), heard.end(), [](const BusEvent& event) {
            return event.kind == BusEvent::Kind::Exchange && event.exchange->outcome == Outcome::Answered;
        });
        ASSERT_NE(answered, heard.end());
        EXPECT_EQ(answered->exchange->registers.front(), 250);
    }
}

TEST(LineSearch, AQuietOrNoisyLineIsNeverFound) {
    // Nothing at all: every setting is left after a while, round after round.
    LineSearch quiet(Plan(), BusTime{0});
    EXPECT_EQ(Listen(quiet, {}, {}, 300s), LineSearch::Step::Listen);
    EXPECT_GT(quiet.Tries(), Plan().size());
    // Random bytes at 9600 8N1, as a line of another protocol or a broken one.
    std::mt19937 random(11);
    std::vector<std::pair<BusTime, Bytes>> noise;
    for (BusTime at{0}; at < 60s; at += 40ms) {
        Bytes burst(24);
        for (auto& byte : burst)
            byte = static_cast<std::uint8_t>(random());
        noise.emplace_back(at, burst);
    }
    LineSearch noisy(Plan(), BusTime{0});
    EXPECT_EQ(Listen(noisy, noise, {}, 60s), LineSearch::Step::Listen);
    EXPECT_GT(noisy.Tries(), Plan().size());
}

} // namespace
} // namespace mv61q::sniff::test
