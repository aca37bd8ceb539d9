// Frames cut by silence, and answers put on the line with pacing and injected faults.

#include "answer_shaper.h"
#include "frame_assembler.h"
#include "line_codes.h"
#include "observed_line.h"
#include "sim_test_util.h"

#include <gtest/gtest.h>

namespace mv61q::sim {
namespace {

using namespace std::chrono_literals;
using test::Frame;

TEST(LineSettings, CharacterTimesAndSilence) {
    // A character time is rounded up to whole microseconds and the silence is 3.5 of those: 10
    // bits at 9600 take 1041.7, so 1042, and 3.5 times that is 3647. At 115200 it would be only
    // 305 us, so the minimum of 1750 us applies.
    const struct {
        LineCodes line;
        SimTime character;
        SimTime silence;
    } cases[] = {
        {{5, 0, 0}, 1042us, 3647us},  // 9600 8N1: 10 bits
        {{5, 2, 2}, 1250us, 4375us},  // 9600 8E2: 12 bits
        {{2, 0, 0}, 8334us, 29169us}, // 1200
        {{11, 0, 0}, 87us, 1750us},   // 115200: the fixed minimum
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CharacterTime(c.line), c.character) << DescribeLine(c.line);
        EXPECT_EQ(FrameSilence(c.line), c.silence) << DescribeLine(c.line);
    }
}

TEST(LineSettings, MatchesOnlySameSpeedAndStopBits) {
    // The codes stand for speed, stop bits and parity, in that order. What is seen of the master
    // is only one or two stop bits, so a module set to 1.5 matches neither, while a different
    // parity goes unnoticed.
    const struct {
        LineCodes module;
        ObservedLine seen;
        bool matches;
    } cases[] = {
        {{5, 0, 0}, {9600, false}, true},   {{5, 0, 2}, {9600, false}, true}, // parity is not seen
        {{5, 0, 0}, {19200, false}, false}, {{5, 0, 0}, {9600, true}, false},
        {{5, 2, 0}, {9600, true}, true},    {{5, 1, 0}, {9600, false}, false}, // 1.5 never matches
        {{5, 1, 0}, {9600, true}, false},   {{8, 0, 0}, {43000, false}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LineMatches(c.module, c.seen), c.matches) << DescribeLine(c.module) << " vs " << c.seen.baud
                                                            << (c.seen.twoStopBits ? " 2 stop" : " 1 stop");
}

// Arrivals at 9600 8N1, where a frame ends after 3647 us of silence.
TEST(FrameAssembler, SilenceEndsFrames) {
    const SimTime silence = FrameSilence(DefaultLine);
    // At most six bytes arrive in a case, fewer than the eight of the shortest request here, so
    // only silence can end a frame.
    const std::uint8_t bytes[] = {1, 2, 3, 4};
    const struct {
        const char* name;
        std::vector<SimTime> arrivals; // two bytes each
        std::vector<std::size_t> frameSizes;
    } cases[] = {
        {"one burst", {0us}, {2}},
        {"gap below 3.5 characters", {0us, 3600us}, {4}},
        {"gap of 3.5 characters", {0us, 3647us}, {2, 2}},
        {"three bursts, second gap long", {0us, 2000us, 10000us}, {4, 2}},
    };
    for (const auto& c : cases) {
        FrameAssembler assembler;
        std::vector<std::size_t> sizes;
        // Bursts alternate between the first and the last two bytes.
        for (std::size_t i = 0; i < c.arrivals.size(); ++i)
            assembler.Add(bytes + (i % 2) * 2, 2, c.arrivals[i], Seen{}, silence);
        // Just before the last silence has passed, only the earlier frames have ended.
        while (auto frame = assembler.Take(c.arrivals.back() + silence - 1us))
            sizes.push_back(frame->bytes.size());
        EXPECT_EQ(sizes.size(), c.frameSizes.size() - 1) << c.name;
        while (auto frame = assembler.Take(c.arrivals.back() + silence))
            sizes.push_back(frame->bytes.size());
        EXPECT_EQ(sizes, c.frameSizes) << c.name;
        // With no bytes left there must be no deadline, or the engine would be woken for nothing.
        EXPECT_FALSE(assembler.Deadline()) << c.name;
    }
}

TEST(FrameAssembler, OverlongFrameIsCappedAndFlagged) {
    FrameAssembler assembler;
    const std::vector<std::uint8_t> flood(1000, 0x55);
    assembler.Add(flood.data(), flood.size(), 0us, Seen{}, 1750us);
    // Still within the silence, so these bytes belong to the same flood. They must neither grow
    // the frame past its limit nor start a new one.
    assembler.Add(flood.data(), 10, 1000us, Seen{}, 1750us);
    const auto frame = assembler.Take(10ms);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->bytes.size(), FrameAssembler::MaxFrame);
    // The flag tells a cut frame from one that just happens to have the full length.
    EXPECT_TRUE(frame->overflow);
}

// The time a byte is read is not the time it was written: a request ends at its own length, whether more
// bytes came in the same read or in a later one; only a frame of unknown length waits for silence.
TEST(FrameAssembler, RequestsEndAtTheirLength) {
    const Bytes read = Frame("01 03 00 28 00 01");
    // Station, function, start and count take six bytes, then come the byte count 04, four bytes
    // of data and two of CRC.
    const Bytes writeTypes = Frame("01 10 02 58 00 02 04 00 01 00 02"); // 13 bytes
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const struct {
        const char* name;
        std::vector<Bytes> reads; // 1 ms apart, within the silence
        std::vector<std::size_t> frameSizes;
    } cases[] = {
        {"two reads at once", {join({read, read})}, {8, 8}},
        {"a multiple write, then a read", {join({writeTypes, read})}, {13, 8}},
        {"a read, then two stray bytes", {join({read, {0x55, 0xAA}})}, {8, 2}},
        {"an unknown function takes the rest", {join({Frame("01 07"), read})}, {12}},
        {"a read, then the next read soon after", {read, read}, {8, 8}},
        {"a read in three pieces", {{1}, {3, 0, 0x28}, {0, 1, 0x04, 0x02}}, {8}},
        {"a multiple write whose length shows late", {{1, 0x10, 2, 0x58}, {0, 2, 4, 0, 1, 0, 2, 0, 0}}, {13}},
    };
    for (const auto& c : cases) {
        FrameAssembler assembler;
        SimTime at = 0us;
        for (const Bytes& bytes : c.reads) {
            assembler.Add(bytes.data(), bytes.size(), at, Seen{}, 1750us);
            // Pieces follow each other after 1 ms, less than the silence of 1750 us, so any cut
            // between them is made by length.
            at += 1ms;
        }
        std::vector<std::size_t> sizes;
        while (auto frame = assembler.Take(1s))
            sizes.push_back(frame->bytes.size());
        EXPECT_EQ(sizes, c.frameSizes) << c.name;
    }
}

TEST(FrameAssembler, AFrameIsHandedOnOnlyAfterTheSilenceAfterIt) {
    const Bytes read = Frame("01 03 00 28 00 01");
    FrameAssembler assembler;
    assembler.Add(read.data(), read.size(), 0us, Seen{}, 1750us);
    // The request is complete by its length, but it is still held until the line has been quiet
    // for 1750 us after its last byte.
    EXPECT_EQ(assembler.Deadline(), 1750us);
    EXPECT_FALSE(assembler.Take(1749us));
    EXPECT_TRUE(assembler.Take(1750us));
    EXPECT_FALSE(assembler.Deadline());
}

TEST(FrameAssembler, OfRequestsWrittenBeforeAChangeAllButTheLastTakeTheEarlierSettings) {
    const Seen At57600 = ObservedLine{57600, false};
    const Seen At115200 = ObservedLine{115200, false};
    const Bytes read = Frame("01 03 00 28 00 01");
    Bytes chunk;
    for (int i = 0; i < 3; ++i)
        chunk.insert(chunk.end(), read.begin(), read.end());
    const struct {
        const char* name;
        // Bytes of the chunk that were waiting when the settings changed. The last request among
        // them may have been written just after the change, so it gets the new settings: with 16
        // bytes, two requests were waiting and only the first is surely older.
        std::size_t earlierBytes;
        std::vector<bool> beforeChange;
    } cases[] = {
        {"none came before", 0, {false, false, false}},
        {"one: it may be the first at the new settings", 8, {false, false, false}},
        {"two: the first is older", 16, {true, false, false}},
        {"all three", 24, {true, true, false}},
    };
    for (const auto& c : cases) {
        FrameAssembler assembler;
        assembler.Add(chunk.data(), chunk.size(), 0us, At115200, 1750us, EarlierBytes{c.earlierBytes, At57600});
        std::vector<bool> before;
        while (auto frame = assembler.Take(1s)) {
            before.push_back(frame->beforeChange);
            // The settings kept with a frame must agree with its flag, since they decide whether
            // the module can hear it.
            EXPECT_EQ(frame->seen, frame->beforeChange ? At57600 : At115200) << c.name;
        }
        EXPECT_EQ(before, c.beforeChange) << c.name;
    }
}

// Seven bytes long, which the split and paced timings below rely on.
const Bytes Answer7 = Frame("01 03 02 00 FA");

Bytes Joined(const std::vector<Chunk>& chunks) {
    Bytes all;
    for (const auto& chunk : chunks)
        all.insert(all.end(), chunk.bytes.begin(), chunk.bytes.end());
    return all;
}

TEST(AnswerShaper, FaultsChangeWhatGoesOnTheLine) {
    const SimTime ready = 1s;
    {
        Faults faults;
        faults.badCrc = true;
        const Bytes sent = Joined(AnswerShaper(faults, 1).Shape(Answer7, ready, ready, DefaultLine).chunks);
        EXPECT_EQ(sent.size(), Answer7.size());
        // The length is unchanged and only the check fails, so the master receives a whole but
        // damaged answer.
        EXPECT_FALSE(CheckCRC(sent, static_cast<int>(sent.size())));
    }
    {
        Faults faults;
        faults.answerAs = 0x05;
        const Bytes sent = Joined(AnswerShaper(faults, 1).Shape(Answer7, ready, ready, DefaultLine).chunks);
        // The CRC fits the false station number, so a master can detect this fault only by
        // comparing the address.
        EXPECT_EQ(GetHEXString(sent), GetHEXString(Frame("05 03 02 00 FA")));
    }
    {
        Faults faults;
        faults.strayBytes = 4;
        const Bytes sent = Joined(AnswerShaper(faults, 1).Shape(Answer7, ready, ready, DefaultLine).chunks);
        ASSERT_EQ(sent.size(), Answer7.size() + 4);
        // The stray bytes follow the answer, which itself stays intact.
        EXPECT_TRUE(std::equal(Answer7.begin(), Answer7.end(), sent.begin()));
    }
    {
        Faults faults;
        faults.dropEvery = 3;
        // One shaper serves all seven answers, because the count of answers lives in it. The third
        // and the sixth are dropped.
        AnswerShaper shaper(faults, 1);
        std::vector<bool> sent;
        for (int i = 0; i < 7; ++i)
            sent.push_back(!shaper.Shape(Answer7, ready, ready, DefaultLine).chunks.empty());
        EXPECT_EQ(sent, (std::vector<bool>{true, true, false, true, true, false, true}));
    }
}

TEST(AnswerShaper, TimingOfBurstsAndPacedBytes) {
    const SimTime ready = 1s;
    const struct {
        const char* name;
        Faults faults;
        // Delay and turnaround add up: 200 + 5 = 205 ms. Without a gap of its own a split uses 60
        // ms, and the last piece takes what is left, so 7 bytes in threes are 3, 3 and 1. When
        // paced, a byte counts as sent once its character time of 1042 us has passed, so the first
        // one is not at 0 and the seventh comes at 7294 us.
        std::vector<std::pair<SimTime, std::size_t>> writes; // time after `ready`, bytes
    } cases[] = {
        {"whole, at once", {}, {{0us, 7}}},
        {"turnaround and delay", {.delay = 200ms, .turnaround = 5ms}, {{205ms, 7}}},
        {"split 3, 60 ms", {.splitBytes = 3}, {{0ms, 3}, {60ms, 3}, {120ms, 1}}},
        {"split 4, 10 ms", {.splitBytes = 4, .splitGap = 10ms}, {{0ms, 4}, {10ms, 3}}},
        {"paced at 9600",
         {.pace = true},
         {{1042us, 1}, {2084us, 1}, {3126us, 1}, {4168us, 1}, {5210us, 1}, {6252us, 1}, {7294us, 1}}},
    };
    for (const auto& c : cases) {
        const Shaped shaped = AnswerShaper(c.faults, 1).Shape(Answer7, ready, ready, DefaultLine);
        std::vector<std::pair<SimTime, std::size_t>> writes;
        for (const auto& chunk : shaped.chunks)
            writes.emplace_back(chunk.at - ready, chunk.bytes.size());
        EXPECT_EQ(writes, c.writes) << c.name;
        // Timing faults may move bytes but must not change them.
        EXPECT_EQ(GetHEXString(Joined(shaped.chunks)), GetHEXString(Answer7)) << c.name;
        ASSERT_FALSE(shaped.chunks.empty());
        // The end mark sits on the last chunk and the log text on the first, so a split answer is
        // logged when it begins.
        EXPECT_TRUE(shaped.chunks.back().endsAnswer) << c.name;
        EXPECT_FALSE(shaped.chunks.front().log.empty()) << c.name;
    }
}

TEST(AnswerShaper, NeverStartsBeforeTheLineIsFree) {
    // The answer is ready at 1 s, but the line is busy until 3 s. The later of the two times
    // counts, which keeps answers from overlapping.
    const Shaped shaped = AnswerShaper({}, 1).Shape(Answer7, 1s, 3s, DefaultLine);
    ASSERT_EQ(shaped.chunks.size(), 1u);
    EXPECT_EQ(shaped.chunks[0].at, 3s);
}

} // namespace
} // namespace mv61q::sim
