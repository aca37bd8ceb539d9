// The RTU framer (AnswerFramer) working through junk before the answer to a read of the eight
// temperatures: how long it takes per megabyte, with the junk in one piece (what a TCP read may hand
// over after a stall) and in 4 KiB pieces, for junk of three kinds. Prints figures; it asserts nothing.
//
//   framer_bench [--megabytes N]     (default 1)

#include "bench_clock.h"
#include "codec.h"
#include "framing.h"
#include "requests.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

using namespace mv61q;
using mv61q::bench::Clock;

namespace {

struct Junk {
    const char* what;
    Bytes bytes;
};

// Feeds `junk` and then the answer in pieces of `piece` bytes; the time in ms, or -1 if the answer was
// missed.
double Run(const Request& request, const Bytes& junk, const Bytes& answer, std::size_t piece) {
    const auto start = Clock::now();
    AnswerFramer framer(request);
    std::optional<Answer> found;
    for (std::size_t at = 0; at < junk.size(); at += piece)
        found = framer.Add(junk.data() + at, std::min(piece, junk.size() - at));
    if (!found)
        found = framer.Add(answer);
    const double ms = bench::Ms(Clock::now() - start);
    return found && found->Fits() ? ms : -1.0;
}

} // namespace

int main(int argc, char** argv) {
    std::size_t megabytes = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--megabytes") == 0)
            megabytes = static_cast<std::size_t>(std::max(1, std::atoi(argv[i + 1])));
    }
    const std::size_t size = megabytes << 20;
    const Request request = ReadRegisters(1, 0x28, 8);
    Bytes answer{0x01, 0x03, 0x10};
    for (int i = 0; i < 8; ++i)
        AppendWord(answer, 250);
    AppendCrc(answer);

    std::mt19937 random(7);
    Bytes noise(size);
    for (auto& byte : noise)
        byte = static_cast<std::uint8_t>(random() & 0xFF);
    Bytes starts(size);
    for (std::size_t i = 0; i < size; ++i)
        starts[i] = answer[i % 3]; // 01 03 10 01 03 10 ...: a frame to judge at every third byte
    const Junk kinds[] = {{"random bytes", noise},
                          {"one byte repeated (55)", Bytes(size, 0x55)},
                          {"frame starts (01 03 10 ...)", starts}};

    std::printf("AnswerFramer, %zu MB of junk before the answer to a read of 8 registers\n", megabytes);
    std::printf("%-30s %14s %14s\n", "junk", "one piece ms", "4 KiB pieces ms");
    for (const Junk& junk : kinds) {
        const double whole = Run(request, junk.bytes, answer, junk.bytes.size());
        const double pieces = Run(request, junk.bytes, answer, 4096);
        std::printf("%-30s %14.1f %14.1f\n", junk.what, whole, pieces);
    }
    return 0;
}
