// The decoder of a line that is only listened to: frames found by length and CRC in any cut of the byte
// stream, requests paired with their answers, what goes wrong on a line told apart, and the words for it.

#include "bus_decoder.h"
#include "bus_figures.h"
#include "bus_text.h"
#include "codec.h"
#include "framing.h"
#include "rtu_capture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace mv61q {
namespace {

using namespace std::chrono_literals;

// Appends the CRC, so the six bytes of a read request become an eight-byte frame. value() on an
// empty result throws, and the constants below are built before main, so a typo in one of them
// stops the program before a test runs.
Bytes Framed(std::string_view hex) {
    return CompleteFrame(hex).value();
}

// The frames of a small plant: station 1 and 2 polled for their temperatures, writes, refusals.
const Bytes ReadTemperatures1 = Framed("01 03 00 28 00 08");
// The count 0x10 announces 16 bytes, eight words in tenths of a degree: 0x00FA is 250, or 25.0.
// The last word, 0xF800, is -2048 when signed and marks an open channel. With address, function,
// count and CRC the frame has 21 bytes.
const Bytes Temperatures1 = Framed("01 03 10 00 FA 02 58 03 E8 05 DC 07 D0 09 C4 0B B8 F8 00");
const Bytes ReadTemperatures2 = Framed("02 03 00 28 00 08");
const Bytes Temperatures2 = Framed("02 03 10 01 5E 02 BC 04 4C 06 40 08 34 0A 28 0C 1C F8 00");
const Bytes ReadTemperatures9 = Framed("09 03 00 28 00 08");
// Register 0x0259 is 601, one above channel 1's type at 600. The acknowledgement of function 06
// repeats the request byte for byte, so this constant serves as both, and only its place in the
// line tells which one is meant.
const Bytes WriteTypeJ = Framed("01 06 02 59 00 01");                   // channel 2 type J
// Starts at register 500, two registers, four data bytes. 0xFFF6 is -10 in two's complement, hence
// -1.0.
const Bytes WriteOffsets = Framed("01 10 01 F4 00 02 04 FF F6 00 0F");   // channels 1, 2: -1.0, 1.5
// The acknowledgement of function 10 repeats the start and the count but not the values, so what
// was written can be learned from the request alone.
const Bytes OffsetsWritten = Framed("01 10 01 F4 00 02");
const Bytes WriteBadType = Framed("01 06 02 59 00 08");
// A refusal sets the top bit of the function: 0x06 becomes 0x86, followed by the exception code,
// here 3.
const Bytes BadValue = Framed("01 86 03");
const Bytes ReadSettings = Framed("01 03 00 1E 00 06");                   // station .. parity
const Bytes Settings = Framed("01 03 0C 00 01 00 05 00 FA 12 34 00 00 00 02");
const Bytes BroadcastType = Framed("00 06 02 58 00 00");
// A read sent to station 0. The answer below carries address 3, so pairing by equal station
// numbers would miss it.
const Bytes Probe = Framed("00 03 00 00 00 05");
const Bytes ProbeAnswer = Framed("03 03 0A 00 00 00 00 00 00 00 00 00 00");

// Flips one bit and keeps the length, so the CRC is what gives the damage away. The frame comes by
// value, which leaves the shared constants whole; the position must lie inside it.
Bytes Damaged(Bytes frame, std::size_t at) {
    frame[at] ^= 0x10;
    return frame;
}
// Shortens the frame by one byte, so the length its count announces no longer fits: Temperatures1
// shrinks from 21 bytes to 20.
Bytes Without(Bytes frame, std::size_t at) {
    frame.erase(frame.begin() + static_cast<std::ptrdiff_t>(at));
    return frame;
}
Bytes Glued(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A piece of the line: bytes that went out back to back, after a gap.
struct Piece {
    Bytes bytes;
    // Longer than the 3.5 characters of silence that part RTU frames, about 3.6 ms at this speed.
    BusTime gapBefore = 5ms;
};

// In microseconds: a start bit, eight data bits and a stop bit are ten bits, and 10 / 9600 s is
// 1041.7 µs.
constexpr BusTime Character{1042}; // 9600 8N1

// How the bytes reach the decoder: each as it comes (a good adapter), a piece per read, or everything in
// one read at the end (the coarsest adapter there is).
enum class Delivery { ByteByByte, PerPiece, AllAtOnce };

// Plays the pieces against a simulated clock, so no test waits in real time. The default of two
// seconds before Finish exceeds the decoder's one-second time-out, so a request left open at the
// end comes out as "no answer" and not as "capture ended".
std::vector<BusEvent> Feed(const std::vector<Piece>& pieces, Delivery delivery, BusTime finishAfter = 2s) {
    BusDecoder decoder;
    std::vector<BusEvent> events;
    const auto take = [&](std::vector<BusEvent> more) {
        for (BusEvent& event : more)
            events.push_back(std::move(event));
    };
    BusTime now{1'000'000};
    Bytes all;
    for (const Piece& piece : pieces) {
        now += piece.gapBefore;
        for (std::uint8_t byte : piece.bytes) {
            // The clock moves before the byte is handed over, so a time stamp means the end of a
            // byte. TimesComeFromTheLine relies on this when it expects eight characters for eight
            // bytes.
            now += Character;
            if (delivery == Delivery::ByteByByte)
                take(decoder.Add(&byte, 1, now));
        }
        // One time for the whole piece, that of its last byte; the gap before the piece can still
        // be worked out from it.
        if (delivery == Delivery::PerPiece)
            take(decoder.Add(piece.bytes, now));
        all.insert(all.end(), piece.bytes.begin(), piece.bytes.end());
    }
    // The gaps between the pieces are lost here, since all bytes share the time of the very last
    // one.
    if (delivery == Delivery::AllAtOnce)
        take(decoder.Add(all, now));
    // Brings out what the decoder still holds: unfinished bytes and requests without an answer.
    take(decoder.Finish(now + finishAfter));
    return events;
}

// An event in a few words: "1 read 0x0028+8 answered: 250 600 …", "9 read 0x0028+8 no answer",
// "noise 3", "damaged frame 2", "unpaired 4", "coarse timing".
std::string Summary(const BusEvent& event) {
    switch (event.kind) {
    case BusEvent::Kind::Exchange: {
        const Exchange& exchange = *event.exchange;
        const Request& request = exchange.request;
        // Registers are printed in decimal, so 0x0028 shows as 40 and the expected lines below say
        // "read 40+8".
        std::string text = std::to_string(request.station) + (request.IsRead() ? " read " : " write ") +
                           std::to_string(request.first) + "+" + std::to_string(request.count) + " " +
                           std::string(OutcomeName(exchange.outcome));
        // Names the answering station when it differs from the one asked, as in "0 read 0+5
        // answered by 3". The test for 0 keeps "by 0" out of exchanges that nobody answered.
        if (exchange.answeredBy != request.station && exchange.answeredBy != 0)
            text += " by " + std::to_string(exchange.answeredBy);
        if (exchange.outcome == Outcome::Refused)
            text += " " + std::to_string(exchange.exceptionCode);
        if (!exchange.registers.empty()) {
            text += ":";
            // Words are printed unsigned, so an open channel shows as 63488 and not as -2048.
            for (std::uint16_t word : exchange.registers)
                text += " " + std::to_string(word);
        }
        return text;
    }
    case BusEvent::Kind::UnpairedAnswer:
        return "unpaired " + std::to_string(event.station);
    case BusEvent::Kind::DamagedFrame:
        return "damaged frame " + std::to_string(event.station);
    case BusEvent::Kind::Noise:
        // Noise before the first good frame is named apart, because listening that starts in
        // mid-frame yields such a remainder even on a good line.
        return (event.beforeFirstFrame ? "first noise " : "noise ") + std::to_string(event.length);
    case BusEvent::Kind::CoarseTiming:
        return "coarse timing";
    }
    // The cases above all return; a kind without a case would give an empty line, which matches no
    // expected text.
    return {};
}

std::vector<std::string> Summaries(const std::vector<BusEvent>& events) {
    std::vector<std::string> lines;
    for (const BusEvent& event : events)
        lines.push_back(Summary(event));
    return lines;
}

const std::string Read1 = "1 read 40+8 answered: 250 600 1000 1500 2000 2500 3000 63488";
const std::string Read2 = "2 read 40+8 answered: 350 700 1100 1600 2100 2600 3100 63488";

// The name goes into the failure message; the expected lines must match the events in number and
// order.
struct LineCase {
    std::string what;
    std::vector<Piece> line;
    std::vector<std::string> expected;
};

const std::vector<LineCase>& LineCases() {
    // Built on the first call and shared by the two tests that walk it. Noise lengths follow from
    // the frame sizes: a request of 8 bytes cut after 3 leaves 5, and an answer of 21 cut after 5
    // leaves 16.
    static const std::vector<LineCase> cases{
        {"a poll of two stations",
         {{ReadTemperatures1}, {Temperatures1}, {ReadTemperatures2}, {Temperatures2}},
         {Read1, Read2}},
        {"writes of a type and of offsets, acknowledged",
         {{WriteTypeJ}, {WriteTypeJ}, {WriteOffsets}, {OffsetsWritten}},
         {"1 write 601+1 answered", "1 write 500+2 answered"}},
        {"a write of the same type twice: request, echo, request, echo",
         {{WriteTypeJ}, {WriteTypeJ}, {WriteTypeJ}, {WriteTypeJ}},
         {"1 write 601+1 answered", "1 write 601+1 answered"}},
        {"a refused write", {{WriteBadType}, {BadValue}, {ReadSettings}, {Settings}},
         {"1 write 601+1 refused 3", "1 read 30+6 answered: 1 5 250 4660 0 2"}},
        {"a station that does not answer", {{ReadTemperatures9}, {ReadTemperatures1}, {Temperatures1}},
         {"9 read 40+8 no answer", Read1}},
        {"the same request again after no answer", {{ReadTemperatures1}, {ReadTemperatures1}, {Temperatures1}},
         {"1 read 40+8 no answer", Read1}},
        {"a broadcast write, then a poll", {{BroadcastType}, {ReadTemperatures1}, {Temperatures1}},
         {"0 write 600+1 broadcast", Read1}},
        {"station 0 answered by the module alone on the line", {{Probe}, {ProbeAnswer}},
         {"0 read 0+5 answered by 3: 0 0 0 0 0"}},
        {"two requests glued without silence, then both answers",
         {{Glued(ReadTemperatures1, ReadTemperatures2)}, {Temperatures1}, {Temperatures2}},
         {Read1, Read2}},
        {"noise before a request", {{ReadTemperatures1}, {Temperatures1}, {{0xFF, 0x13, 0x00}}, {ReadTemperatures2}, {Temperatures2}},
         {Read1, "noise 3", Read2}},
        {"an answer with a byte lost", {{ReadTemperatures1}, {Without(Temperatures1, 7)}, {ReadTemperatures2}, {Temperatures2}},
         {"1 read 40+8 damaged", Read2}},
        {"an answer with a wrong bit", {{ReadTemperatures1}, {Damaged(Temperatures1, 9)}, {ReadTemperatures2}, {Temperatures2}},
         {"1 read 40+8 damaged", Read2}},
        {"a damaged answer glued to the answer of the request after it",
         {{Glued(ReadTemperatures1, ReadTemperatures2)}, {Glued(Damaged(Temperatures1, 9), Temperatures2)}},
         {"1 read 40+8 damaged", Read2}},
        {"a damaged request: nobody answers it", {{ReadTemperatures1}, {Temperatures1}, {Damaged(ReadTemperatures2, 4)}, {ReadTemperatures1}, {Temperatures1}},
         {Read1, "damaged frame 2", Read1}},
        {"listening began in the middle of a request",
         {{Bytes(ReadTemperatures2.begin() + 3, ReadTemperatures2.end())}, {Temperatures2}, {ReadTemperatures1}, {Temperatures1}},
         {"first noise 5", "unpaired 2", Read1}},
        {"listening began in the middle of an answer",
         {{Bytes(Temperatures2.begin() + 5, Temperatures2.end())}, {ReadTemperatures1}, {Temperatures1}},
         {"first noise 16", Read1}},
        {"a function the module does not know is noise", {{Framed("01 04 00 00 00 01")}, {ReadTemperatures1}, {Temperatures1}},
         {"first noise 8", Read1}},
        {"impossible lengths: a byte count above 250, 127 registers to write",
         {{ReadTemperatures1}, {Temperatures1}, {{0x01, 0x03, 0xFF, 0x01}}, {Framed("01 10 00 00 00 7F FE")}, {ReadTemperatures2}, {Temperatures2}},
         {Read1, "damaged frame 1", "damaged frame 1", Read2}},
        {"a request at the end that listening ended on", {{ReadTemperatures1}, {Temperatures1}, {ReadTemperatures2}},
         {Read1, "2 read 40+8 no answer"}},
    };
    return cases;
}

// Whole lists are compared, so a surplus event or a changed order fails as surely as a missing
// one.
TEST(BusDecoder, FindsAndPairsFramesOnTheLine) {
    for (const LineCase& c : LineCases())
        EXPECT_EQ(Summaries(Feed(c.line, Delivery::PerPiece)), c.expected) << c.what;
}

TEST(BusDecoder, FramesDoNotDependOnHowTheBytesAreCut) {
    // A byte at a time, a read per frame, or everything glued in one read: the same exchanges. (Noise is
    // split where the line was silent, which only the first two can see, so its pieces may differ.)
    const auto exchanges = [](const std::vector<BusEvent>& events) {
        // Damaged frames and timing warnings are dropped along with noise; a warning depends on
        // the delivery by its nature.
        std::vector<std::string> lines;
        for (const BusEvent& event : events)
            if (event.kind == BusEvent::Kind::Exchange || event.kind == BusEvent::Kind::UnpairedAnswer)
                lines.push_back(Summary(event));
        return lines;
    };
    for (const LineCase& c : LineCases()) {
        // The piece-wise result is the yardstick, and the test above has already checked it
        // against the expected lines, which ties the other two deliveries to them as well.
        const auto perPiece = exchanges(Feed(c.line, Delivery::PerPiece));
        EXPECT_EQ(exchanges(Feed(c.line, Delivery::ByteByByte)), perPiece) << c.what;
        EXPECT_EQ(exchanges(Feed(c.line, Delivery::AllAtOnce)), perPiece) << c.what;
    }
}

TEST(BusDecoder, AFrameBehindNoiseIsToldWithoutWaitingForMoreBytes) {
    // "01 03 F8" starts an answer of 253 bytes that never comes; the good frames after it are told at once,
    // not when 253 bytes have come (a live display must not stall behind a burst of noise).
    BusDecoder decoder;
    // 3 + 8 + 21 bytes make 32, far short of 253. Finish is not called, so what is told here comes
    // from Add alone.
    const auto events = decoder.Add(Glued({0x01, 0x03, 0xF8}, Glued(ReadTemperatures1, Temperatures1)), BusTime{1'000'000});
    EXPECT_EQ(Summaries(events), (std::vector<std::string>{"first noise 3", Read1}));
    // The three stray bytes were given up as noise and are not kept as the possible start of a
    // frame.
    EXPECT_EQ(decoder.Pending(), 0u);
}

TEST(BusDecoder, ValuesMeanWhatTheRegisterMapSays) {
    const auto events = Feed({{ReadTemperatures1}, {Temperatures1}, {WriteOffsets}, {OffsetsWritten}}, Delivery::PerPiece);
    ASSERT_EQ(events.size(), 2u);
    const Exchange& read = *events[0].exchange;
    ASSERT_EQ(read.values.size(), 8u);
    // Channels count from 1, so register 40 belongs to channel 1. The value stays the raw word;
    // turning 250 into 25.0 is left to the text.
    EXPECT_EQ(read.values[0], (RegisterValue{Quantity::Temperature, 1, 250}));
    EXPECT_EQ(read.values[7], (RegisterValue{Quantity::Temperature, 8, 0xF800}));
    const Exchange& write = *events[1].exchange;
    // These come from the request, since the acknowledgement holds no values.
    EXPECT_EQ(write.values, (std::vector<RegisterValue>{{Quantity::Offset, 1, 0xFFF6}, {Quantity::Offset, 2, 15}}));
}

TEST(BusDecoder, TimesComeFromTheLine) {
    // Request, 20 ms until the answer; a byte at a time, so each byte's time is its own.
    const auto events = Feed({{ReadTemperatures1, 0ms}, {Temperatures1, 20ms}}, Delivery::ByteByByte);
    ASSERT_EQ(events.size(), 1u);
    const Exchange& exchange = *events[0].exchange;
    // The first byte is stamped at its end, so the start has to be taken one character earlier;
    // without that, eight bytes would span seven characters.
    EXPECT_EQ(exchange.requestEnd - exchange.requestStart, 8 * Character);
    // Runs from the end of the request to the start of the answer's first byte, not to its end,
    // which would add a character to the 20 ms.
    EXPECT_EQ(*exchange.answerDelay, 20ms);
    // Everything in one late read: the bytes before the last are taken to have come a character apart.
    const auto glued = Feed({{ReadTemperatures1, 0ms}, {Temperatures1, 20ms}}, Delivery::AllAtOnce);
    // Counting back from the one known time closes the gap, so the true 20 ms cannot be recovered
    // and the delay comes out as zero.
    EXPECT_EQ(*glued[0].exchange->answerDelay, 0ms);
}

TEST(BusDecoder, NoAnswerAfterTheLineStaysQuiet) {
    BusDecoder decoder;
    const BusTime sent{5'000'000};
    // The time given is that of the last byte, and the one-second wait runs from there.
    EXPECT_TRUE(decoder.Add(ReadTemperatures9, sent).empty());
    EXPECT_TRUE(decoder.Idle(sent + 999ms).empty()) << "still in time";
    // The limit itself counts as too late: at 999 ms nothing is told, at 1000 ms the request is
    // given up.
    const auto late = decoder.Idle(sent + 1000ms);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(Summary(late[0]), "9 read 40+8 no answer");
    // Listening that ends before an answer was due says so, and is no missing answer.
    EXPECT_TRUE(decoder.Add(ReadTemperatures1, sent + 2s).empty());
    // Just 10 ms have passed since this request. A single line also shows that the request to
    // station 9 is not told a second time.
    EXPECT_EQ(Summaries(decoder.Finish(sent + 2s + 10ms)), std::vector<std::string>{"1 read 40+8 capture ended"});
}

TEST(BusDecoder, AWriteRepeatedAfterNoEchoIsANewRequestOnceItsTimeIsOut) {
    // Order alone takes an identical frame for the echo; a copy after the time-out is a request again.
    BusDecoder decoder;
    const BusTime sent{5'000'000};
    std::vector<std::string> lines;
    // The elements of a braced list are evaluated from left to right, which matters because these
    // calls change the decoder; as arguments of an ordinary function they would have no fixed
    // order.
    for (const auto& events : {decoder.Add(WriteTypeJ, sent), decoder.Idle(sent + 1500ms), decoder.Add(WriteTypeJ, sent + 1600ms),
                               decoder.Add(WriteTypeJ, sent + 1620ms), decoder.Finish(sent + 5s)})
        for (const auto& line : Summaries(events))
            lines.push_back(line);
    // Were the copy at 1600 ms taken for the echo, the lines would come the other way round:
    // "answered" first, then "no answer" for the copy at 1620 ms.
    EXPECT_EQ(lines, (std::vector<std::string>{"1 write 601+1 no answer", "1 write 601+1 answered"}));
}

TEST(BusDecoder, TellsOnceWhenFramesComeGlued) {
    std::vector<Piece> poll;
    // Twelve polls of 8 + 21 bytes, so 24 frames follow one another in the single read below.
    for (int i = 0; i < 12; ++i)
        for (const Bytes* frame : {&ReadTemperatures1, &Temperatures1})
            poll.push_back({*frame});
    const auto warnings = [](const std::vector<BusEvent>& events) {
        return std::count_if(events.begin(), events.end(),
                             [](const BusEvent& e) { return e.kind == BusEvent::Kind::CoarseTiming; });
    };
    EXPECT_EQ(warnings(Feed(poll, Delivery::ByteByByte)), 0) << "silence kept between frames";
    // One warning for the whole capture, not one for each of the frames that came glued.
    EXPECT_EQ(warnings(Feed(poll, Delivery::AllAtOnce)), 1);
    const auto glued = Feed(poll, Delivery::AllAtOnce);
    EXPECT_EQ(std::count_if(glued.begin(), glued.end(),
                            [](const BusEvent& e) { return e.kind == BusEvent::Kind::Exchange && e.exchange->outcome == Outcome::Answered; }),
              12)
        << "length and CRC still find every frame";
}

// Bytes told by events: every byte read is in exactly one frame or piece of noise.
std::uint64_t BytesTold(const std::vector<BusEvent>& events) {
    std::uint64_t told = 0;
    for (const BusEvent& event : events) {
        // Outside exchanges the event's own length says how many bytes it covers.
        if (event.kind != BusEvent::Kind::Exchange) {
            told += event.length;
            continue;
        }
        const Exchange& exchange = *event.exchange;
        // An answered poll adds 8 + 21 = 29 bytes, a request without an answer just its 8.
        told += exchange.request.frame.size();
        // A damaged answer was not decoded into a frame, so its bytes are counted through the
        // event's length.
        if (exchange.outcome == Outcome::Damaged)
            told += event.length;
        else if (exchange.answer)
            told += exchange.answer->bytes.size();
    }
    return told;
}

TEST(BusDecoder, EndlessNoiseKeepsMemoryBoundedAndLosesNoFrameAfterIt) {
    BusDecoder decoder;
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    Bytes noise(16 * 1024);
    BusTime now{1'000'000};
    // Highest fill level seen after a read; eight rounds of 16 KiB put 131072 bytes through the
    // decoder.
    std::size_t most = 0;
    std::vector<BusEvent> events;
    const auto take = [&](std::vector<BusEvent> more) {
        for (BusEvent& event : more)
            events.push_back(std::move(event));
    };
    for (int round = 0; round < 8; ++round) {
        for (auto& byte : noise)
            byte = static_cast<std::uint8_t>(random());
        now += 100ms;
        take(decoder.Add(noise, now));
        most = std::max(most, decoder.Pending());
    }
    // However much noise has come, no more than one longest frame may wait for its remaining
    // bytes.
    EXPECT_LE(most, MaxFrameBytes);
    now += 100ms;
    take(decoder.Add(Glued(ReadTemperatures1, Temperatures1), now));
    take(decoder.Finish(now + 2s));
    // The sum would differ if a byte were dropped or told twice, for instance when the search
    // starts again after a false frame start.
    EXPECT_EQ(BytesTold(events), decoder.BytesRead());
    // Calling back() on an empty vector is undefined, so the test has to stop here in that case.
    ASSERT_FALSE(events.empty());
    // The tail of the noise may look like the start of a frame; the good exchange behind it must
    // come out all the same, and last.
    EXPECT_EQ(Summary(events.back()), Read1);
}

TEST(BusDecoder, AtMostEightRequestsWaitForAnswers) {
    std::vector<Piece> line;
    // Ten requests at about 13 ms each take some 133 ms, well under the one-second time-out, so
    // the first ones are dropped for their number and not for their age. Framed adds the CRC to
    // the hex text.
    for (int station = 10; station < 20; ++station)
        line.push_back({Framed(GetHEXString({static_cast<std::uint8_t>(station), 0x03, 0x00, 0x28, 0x00, 0x08}))});
    // 0x13 is 19, the request that came last.
    line.push_back({Framed("13 03 10 00 FA 02 58 03 E8 05 DC 07 D0 09 C4 0B B8 F8 00")}); // station 19 answers
    const auto lines = Summaries(Feed(line, Delivery::PerPiece));
    // Nine requests without an answer and one with. Stations 10 and 11 are pushed out by the ninth
    // and tenth request; the seven others that went unanswered are told before the pair.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "10 read 40+8 no answer") << "pushed out when the ninth came";
    // rfind with position 0 looks at the beginning alone, so the register values that follow need
    // not be spelled out.
    EXPECT_EQ(lines[9].rfind("19 read 40+8 answered", 0), 0u) << lines[9];
}

TEST(BusText, SaysWhatHappenedInWords) {
    // The expected texts also pin how raw words are read: in the settings, baud word 5 becomes
    // 9600, stop bits word 0 becomes 1 and parity word 2 becomes even.
    const struct {
        std::vector<Piece> line;
        std::string text;
    } cases[] = {
        {{{ReadTemperatures1, 0ms}, {Temperatures1, 4ms}},
         "station 1 read temperatures CH1–CH8: 25.0 60.0 100.0 150.0 200.0 250.0 300.0 open (answer in 4.0 ms)"},
        {{{ReadSettings, 0ms}, {Settings, 3ms}},
         "station 1 read station 1; baud 9600; module temperature 25.0; id 4660; stop bits 1; parity even "
         "(answer in 3.0 ms)"},
        {{{WriteTypeJ, 0ms}, {WriteTypeJ, 3ms}}, "station 1 wrote type CH2: J (acknowledged in 3.0 ms)"},
        {{{WriteOffsets, 0ms}, {OffsetsWritten, 3ms}}, "station 1 wrote offsets CH1–CH2: -1.0 1.5 (acknowledged in 3.0 ms)"},
        {{{WriteBadType, 0ms}, {BadValue, 3ms}},
         "station 1 wrote type CH2: ?8: refused: illegal data value (exception 3) (answer in 3.0 ms)"},
        {{{Framed("01 03 00 24 00 01"), 0ms}, {Framed("01 83 02"), 3ms}},
         "station 1 read register 0x0024: refused: illegal data address (exception 2) (answer in 3.0 ms)"},
        {{{ReadTemperatures9, 0ms}, {ReadTemperatures1, 500ms}, {Temperatures1, 3ms}},
         "station 9 read temperatures CH1–CH8: no answer"},
        {{{BroadcastType, 0ms}}, "station 0 (broadcast) wrote type CH1: K: no answer (none expected)"},
        {{{Probe, 0ms}, {ProbeAnswer, 3ms}}, "station 0 (answered by 3) read probe 0 0 0 0 0 (answer in 3.0 ms)"},
        {{{Framed("05 06 00 25 55 AA"), 0ms}, {Framed("05 06 00 25 55 AA"), 3ms}},
         "station 5 wrote restart 0x55AA (acknowledged in 3.0 ms)"},
        {{{ReadTemperatures1, 0ms}, {Without(Temperatures1, 7), 3ms}, {ReadTemperatures1, 500ms}},
         "station 1 read temperatures CH1–CH8: the answer came damaged (CRC error): " +
             GetHEXString(Without(Temperatures1, 7)) + " (20 bytes)"},
    };
    for (const auto& c : cases) {
        // Byte by byte, because the delays in the texts are then exactly the gaps written in the
        // cases.
        const auto events = Feed(c.line, Delivery::ByteByByte);
        ASSERT_FALSE(events.empty()) << c.text;
        // The first event alone is compared, so the frames that some cases send afterwards need no
        // text of their own.
        EXPECT_EQ(EventText(events.front()), c.text);
    }
    // A range may cross from an unnamed register into a named group: 0x0027 is 39, and 40 and 41
    // are channels 1 and 2.
    EXPECT_EQ(RegistersText(0x0027, 3), "register 0x0027, temperatures CH1–CH2");
}

TEST(BusFigures, CountPerStation) {
    std::vector<Piece> line;
    // Each round holds an answered read, a request that station 9 ignores and a refused write; the
    // last round's answer is the slow one.
    for (int poll = 0; poll < 5; ++poll) {
        line.push_back({ReadTemperatures1, 300ms});
        line.push_back({Temperatures1, poll == 4 ? 9ms : 4ms});
        line.push_back({ReadTemperatures9, 10ms});
        line.push_back({WriteBadType, 500ms});
        line.push_back({BadValue, 5ms});
    }
    // A sixth poll whose answer has a wrong bit, then a damaged request to station 2, which sends
    // nothing good in this line.
    line.push_back({ReadTemperatures1, 300ms});
    line.push_back({Damaged(Temperatures1, 5), 4ms});
    line.push_back({Damaged(ReadTemperatures2, 3), 10ms});
    BusFigures figures;
    for (const BusEvent& event : Feed(line, Delivery::ByteByByte))
        figures.Take(event);
    const auto stations = figures.Stations();
    // Ordered by station number, not by first appearance: 9 is heard before 2 but comes last.
    ASSERT_EQ(stations.size(), 3u);
    const StationFigures& one = stations[0];
    EXPECT_EQ(one.station, 1);
    // Six reads and five writes; they split into five answers, five refusals and one damaged
    // answer.
    EXPECT_EQ(one.requests, 11u);
    EXPECT_EQ(one.answers, 5u);
    EXPECT_EQ(one.exceptions, 5u);
    EXPECT_EQ(one.crcErrors, 1u);
    // A damaged answer is still a sign of life, so it counts as a CRC error and not as a missing
    // answer.
    EXPECT_EQ(one.noAnswers, 0u);
    // Sorted, the ten times are 4 4 4 4 5 5 5 5 5 9, and both middle ones are 5.
    EXPECT_EQ(*one.answerTime.median, 5ms) << "five refusals at 5 ms, four answers at 4, one at 9";
    EXPECT_EQ(*one.answerTime.max, 9ms);
    ASSERT_TRUE(one.pollPeriod.median.has_value());
    // The eight temperatures outlast the refused writes and the damaged answer that came after
    // them.
    EXPECT_EQ(one.lastValues.size(), 8u);
    EXPECT_EQ(stations[1].station, 2);
    EXPECT_EQ(stations[1].crcErrors, 1u) << "the damaged request names station 2";
    EXPECT_EQ(stations[2].station, 9);
    EXPECT_EQ(stations[2].noAnswers, 5u);
    EXPECT_EQ(stations[2].requests, 5u);
}

TEST(RtuCapture, RecordsAreUdpDatagramsToAndFromPort502) {
    const Bytes header = CaptureFileHeader();
    ASSERT_EQ(header.size(), 24u);
    EXPECT_TRUE(IsCaptureFileHeader(header));
    // A header cut short is refused, and so is one of the right length without the right content.
    EXPECT_FALSE(IsCaptureFileHeader(Bytes(header.begin(), header.begin() + 20)));
    EXPECT_FALSE(IsCaptureFileHeader(Bytes(24, 0)));
    const Bytes record = CaptureRecord(ReadTemperatures1, 1'700'000'000'123'456, CaptureDirection::ToModule, 7);
    // Record header, IPv4 header, UDP header, then the frame with its CRC: 16 + 20 + 8 + 8 = 52
    // bytes.
    ASSERT_EQ(record.size(), 16u + 20 + 8 + ReadTemperatures1.size());
    // The part of the time below a second, low byte first. Three bytes are enough, since 999999 is
    // below 2^24.
    EXPECT_EQ(record[4] | record[5] << 8 | record[6] << 16, 123456) << "microseconds";
    const std::uint8_t* ip = record.data() + 16;
    // Version 4 and a header of five 32-bit words, so UDP begins 20 bytes further on.
    EXPECT_EQ(ip[0], 0x45);
    EXPECT_EQ(ip[9], 17) << "UDP";
    // The UDP header opens with the source port at offset 20; the destination port follows at 22.
    EXPECT_EQ(WordAt(Bytes(ip + 22, ip + 24), 0), 502) << "to port 502";
    const Bytes answer = CaptureRecord(Temperatures1, 0, CaptureDirection::FromModule, 8);
    // 16 + 20 = 36 is the source port: for an answer the module's side is the sender, so 502
    // changes places.
    EXPECT_EQ(WordAt(Bytes(answer.data() + 36, answer.data() + 38), 0), 502) << "from port 502";
    // The IPv4 header's checksum makes the one's complement sum of its words all ones.
    std::uint32_t sum = 0;
    // Ten words, high byte first, with the checksum field among them.
    for (int i = 0; i < 20; i += 2)
        sum += static_cast<std::uint32_t>(ip[i] << 8 | ip[i + 1]);
    // Adds the carries above 16 bits back in until none is left, as one's complement addition
    // requires.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    EXPECT_EQ(sum, 0xFFFFu);
}

} // namespace
} // namespace mv61q
