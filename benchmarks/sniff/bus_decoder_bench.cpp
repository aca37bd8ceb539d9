// How much the sniffer's decoder costs: the thread CPU time to decode a line's worth of bytes, given as the
// share of one core that a line at 115200 baud, busy all the time, takes. A poll loop of two stations is fed
// a byte per read (a good adapter) and in reads of 4 KiB (everything glued), then random noise, where every
// position is tried as a frame start. Figures only; nothing is asserted.

#include "bench_clock.h"
#include "bus_decoder.h"
#include "codec.h"

#include <cstdio>
#include <random>

using namespace mv61q;

namespace {

constexpr double BytesPerSecondAt115200 = 115200.0 / 10.0;

struct Figure {
    double cpuMs;
    std::size_t events;
    std::size_t mostPending;
};

Figure Decode(const Bytes& line, std::size_t readSize) {
    BusDecoder decoder(BusDecoderOptions{{11, 0, 0}});
    const double start = bench::ThreadCpuMs();
    std::size_t events = 0;
    std::size_t most = 0;
    BusTime now{1'000'000};
    for (std::size_t at = 0; at < line.size(); at += readSize) {
        const std::size_t size = std::min(readSize, line.size() - at);
        now += BusTime{87} * static_cast<long long>(size); // a character time at 115200 per byte
        events += decoder.Add(line.data() + at, size, now).size();
        most = std::max(most, decoder.Pending());
    }
    events += decoder.Finish(now + BusTime{2'000'000}).size();
    return {bench::ThreadCpuMs() - start, events, most};
}

void Print(const char* what, const Bytes& line, std::size_t readSize) {
    const Figure figure = Decode(line, readSize);
    const double lineSeconds = static_cast<double>(line.size()) / BytesPerSecondAt115200;
    std::printf("%-34s %8.1f ms CPU for %5.1f s of a busy 115200 line: %5.2f %% of a core; %zu events; at most %zu bytes held\n",
                what, figure.cpuMs, lineSeconds, 100.0 * figure.cpuMs / (lineSeconds * 1000.0), figure.events,
                figure.mostPending);
}

} // namespace

int main() {
    const Bytes frames[] = {
        CompleteFrame("01 03 00 28 00 08").value(),
        CompleteFrame("01 03 10 00 FA 02 58 03 E8 05 DC 07 D0 09 C4 0B B8 F8 00").value(),
        CompleteFrame("02 03 00 28 00 08").value(),
        CompleteFrame("02 03 10 01 5E 02 BC 04 4C 06 40 08 34 0A 28 0C 1C F8 00").value(),
    };
    Bytes poll;
    while (poll.size() < 2'000'000)
        for (const Bytes& frame : frames)
            poll.insert(poll.end(), frame.begin(), frame.end());
    Bytes noise(500'000);
    std::mt19937 random(5);
    for (auto& byte : noise)
        byte = static_cast<std::uint8_t>(random());
    Print("poll loop, a byte per read", poll, 1);
    Print("poll loop, reads of 4 KiB", poll, 4096);
    Print("random noise, reads of 64 bytes", noise, 64);
    return 0;
}
