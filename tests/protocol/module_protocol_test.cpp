// The module's protocol as values: request frames, answer checks, framing by length, codecs.

#include "answers.h"
#include "codec.h"
#include "framing.h"
#include "line_codes.h"
#include "register_map.h"
#include "requests.h"
#include "values.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace mv61q {
namespace {

// Checks the protocol layer with plain values: no port is opened, and each test builds bytes or
// numbers and compares what the functions return. Requests are compared as hex text. A request
// then serves as the key by which CheckAnswer judges an answer frame, ValuesOf names its
// registers, and AnswerFramer finds it in a byte stream. The remaining tests cover line codes,
// temperature values, the register map and decimal rounding. Hex turns text into bytes as they
// stand, while Framed also appends the two CRC bytes.
Bytes Hex(std::string_view hex) {
    return GetByteArrForHexString(hex, " ").value();
}
Bytes Framed(std::string_view hex) {
    return CompleteFrame(hex).value();
}

TEST(Requests, BuildTheFramesTheModuleExpects) {
    struct Case {
        std::string what;
        Request request;
        std::string frame;
    };
    // The first and third rows spell out their CRC bytes, so they check the checksum itself; rows
    // built with Framed share the library's own CRC and check only the fields before it. Channels
    // count from 1: type registers start at 0x0258, so channel 3 is 0x025A. An offset of -1.0 is
    // -10 tenths, sent as 0xFFF6. An empty value list still writes all eight channels, as zeros.
    const std::vector<Case> cases = {
        {"read channel 1", ReadQuantity(1, Quantity::Temperature, 1), "01 03 00 28 00 01 04 02"},
        {"read all temperatures", ReadQuantity(0, Quantity::Temperature), GetHEXString(Framed("00 03 00 28 00 08"))},
        {"probe", ProbeRequest(), "00 03 00 00 00 05 84 18"},
        {"type J on channel 3", WriteQuantity(1, Quantity::Type, 1, 3), GetHEXString(Framed("01 06 02 5A 00 01"))},
        {"offset -1.0 on channel 1", WriteQuantity(1, Quantity::Offset, 0xFFF6, 1),
         GetHEXString(Framed("01 06 01 F4 FF F6"))},
        {"all types K", WriteChannels(1, Quantity::Type, {}),
         GetHEXString(Framed("01 10 02 58 00 08 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"))},
        {"restart", RestartRequest(2), GetHEXString(Framed("02 06 00 25 55 AA"))},
        {"communication reset", CommResetRequest(1), GetHEXString(Framed("01 06 01 09 A5 5A"))},
        {"station", ReadQuantity(7, Quantity::StationAddress), GetHEXString(Framed("07 03 00 1E 00 01"))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetHEXString(c.request.frame), c.frame) << c.what;
}

TEST(Answers, FitOnlyTheRequestTheyAnswer) {
    const Request readOne = ReadQuantity(1, Quantity::Temperature, 1);
    const Request readEight = ReadQuantity(1, Quantity::Temperature);
    const Request broadcastRead = ReadQuantity(0, Quantity::Temperature, 1);
    const Request writeType = WriteQuantity(1, Quantity::Type, 1, 3);
    const Request writeTypes = WriteChannels(1, Quantity::Type, {});
    struct Case {
        std::string what;
        // A reference, so the named requests above must outlive the table.
        const Request& request;
        Bytes frame;
        AnswerStatus status;
    };
    // Apart from the swapped-CRC row, the frames carry a valid CRC, so each rejection comes from
    // the field named. An exception sets the top bit of the function: 0x83 answers a read (0x03),
    // while 0x86 belongs to a write (0x06) and does not fit. In the row whose byte count lies,
    // sixteen data bytes follow a count of 2.
    const std::vector<Case> cases = {
        {"one register", readOne, Hex("01 03 02 00 FA 38 07"), AnswerStatus::Fits},
        {"station 0 takes any station", broadcastRead, Framed("05 03 02 00 FA"), AnswerStatus::Fits},
        {"another station", readOne, Framed("07 03 02 00 FA"), AnswerStatus::OtherStation},
        {"another function", readOne, Framed("01 04 02 00 FA"), AnswerStatus::OtherFunction},
        {"byte count of another read", readOne, Framed("01 03 04 00 FA 00 FB"), AnswerStatus::BadLength},
        {"one register for eight", readEight, Hex("01 03 02 00 FA 38 07"), AnswerStatus::BadLength},
        {"byte count lies", readEight,
         Framed("01 03 02 00 FA 00 FD FF DD F8 00 00 00 00 01 FF FF 01 00"), AnswerStatus::BadLength},
        {"CRC swapped", readOne, Hex("01 03 02 00 FA 07 38"), AnswerStatus::BadCrc},
        {"three bytes", readOne, Framed("01"), AnswerStatus::TooShort},
        {"exception", readOne, Framed("01 83 02"), AnswerStatus::Exception},
        {"exception of another function", readOne, Framed("01 86 02"), AnswerStatus::OtherFunction},
        {"write echo", writeType, Framed("01 06 02 5A 00 01"), AnswerStatus::Fits},
        {"echo of another value", writeType, Framed("01 06 02 5A 00 02"), AnswerStatus::EchoMismatch},
        {"echo of another register", writeType, Framed("01 06 02 5B 00 01"), AnswerStatus::EchoMismatch},
        {"multiple write echo", writeTypes, Framed("01 10 02 58 00 08"), AnswerStatus::Fits},
        {"multiple write, other count", writeTypes, Framed("01 10 02 58 00 07"), AnswerStatus::EchoMismatch},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckAnswer(c.request, c.frame).status, c.status) << c.what;
    EXPECT_EQ(CheckAnswer(readOne, Framed("01 83 02")).exceptionCode, exception::IllegalDataAddress);
    // The request went to station 0, so the module's real address can be learned only from the
    // answer.
    EXPECT_EQ(CheckAnswer(broadcastRead, Framed("05 03 02 00 FA")).station, 5);
}

TEST(Answers, NameEachRegisterOfARead) {
    // One read can span several quantities; those without channels are reported with channel 0.
    const Request request = ReadRegisters(1, reg::StationAddress, 4); // station, baud, module temperature, ID
    const Answer answer = CheckAnswer(request, Framed("01 03 08 00 05 00 0A 00 FA 10 E1"));
    // The registers are read below, so a frame that does not fit must end the test here.
    ASSERT_TRUE(answer.Fits());
    const std::vector<RegisterValue> expected = {{Quantity::StationAddress, 0, 5},
                                                 {Quantity::BaudCode, 0, 10},
                                                 {Quantity::ModuleTemperature, 0, 250},
                                                 {Quantity::ModuleId, 0, 0x10E1}};
    EXPECT_EQ(ValuesOf(request, answer), expected);

    const Request offsets = ReadQuantity(1, Quantity::Offset);
    const Answer eight = CheckAnswer(offsets, Framed("01 03 10 00 01 00 02 00 03 00 04 00 05 00 06 00 07 FF FF"));
    const auto values = ValuesOf(offsets, eight);
    ASSERT_EQ(values.size(), 8u);
    // Channels count from 1, so index 7 is channel 8. The value stays the raw unsigned register,
    // 0xFFFF, not -1.
    EXPECT_EQ(values[7], (RegisterValue{Quantity::Offset, 8, 0xFFFF}));
}

TEST(Framing, FindsTheAnswerAmongWhatArrives) {
    const Request request = ReadQuantity(1, Quantity::Temperature, 1);
    const Bytes answer = Hex("01 03 02 00 FA 38 07");
    struct Case {
        std::string what;
        Bytes stream;
        bool found;
        AnswerStatus reason; // when not found
    };
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    Bytes frameStarts; // 01 03 02 01 03 02 ...: a frame to judge at every third byte
    for (int i = 0; i < 3000; ++i)
        frameStarts.insert(frameStarts.end(), {0x01, 0x03, 0x02});
    // An exception counts as found, because it answers the request. In the junk row, three of the
    // answer's seven bytes lie before the mark KeptBytes - MaxFrameBytes and four after it.
    const std::vector<Case> cases = {
        {"clean", answer, true, {}},
        {"garbage first", join({Hex("FF 01 03 7E"), answer}), true, {}},
        {"another station first", join({Framed("07 03 02 00 FA"), answer}), true, {}},
        {"only another station", Framed("07 03 02 00 FA"), false, AnswerStatus::OtherStation},
        {"wrong CRC", Hex("01 03 02 00 FA 38 08"), false, AnswerStatus::BadCrc},
        {"half an answer", Hex("01 03 02 00"), false, AnswerStatus::TooShort},
        {"exception", Framed("01 83 02"), true, {}},
        // The framer takes a long stream in pieces: an answer across two of them is still found.
        {"a long run of junk first",
         join({Bytes(AnswerFramer::KeptBytes - MaxFrameBytes - 3, 0x55), answer}),
         true,
         {}},
        {"a long run of frame starts with wrong CRCs", join({frameStarts, answer}), true, {}},
        {"only frame starts with wrong CRCs", frameStarts, false, AnswerStatus::BadCrc},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Whole, and byte by byte: the result must not depend on how the bytes are cut.
        for (bool byByte : {false, true}) {
            // A framer keeps bytes between calls, so each run needs a fresh one.
            AnswerFramer framer(request);
            std::optional<Answer> found;
            if (byByte) {
                for (std::uint8_t byte : c.stream) {
                    // Add gives the answer on the call that completes it and nothing on later
                    // ones, so the result is kept while the rest of the stream is fed.
                    if (auto a = framer.Add(&byte, 1))
                        found = a;
                }
            } else {
                found = framer.Add(c.stream);
            }
            EXPECT_EQ(found.has_value(), c.found);
            if (!c.found) {
                EXPECT_EQ(framer.Rejection(), c.reason);
            }
        }
    }
    // Neither 0x00 nor 0xAA can start a frame from station 1, so the counts before and after the
    // answer must match the junk exactly.
    for (const std::size_t junk : {std::size_t{2}, std::size_t{10000}}) {
        AnswerFramer framer(request);
        ASSERT_TRUE(framer.Add(join({Bytes(junk, 0x00), answer, Bytes(junk, 0xAA)})));
        EXPECT_EQ(framer.SkippedBytes(), junk);
        EXPECT_EQ(framer.TrailingBytes(), junk);
    }
}

TEST(Framing, TellsTheLengthOfARequest) {
    const Bytes read = ReadQuantity(1, Quantity::Temperature).frame;
    const Bytes write = WriteChannels(1, Quantity::Offset, {}).frame;
    // Zero means more bytes are needed; no value, as for function 0x2B below, means the length
    // cannot be told at all.
    EXPECT_EQ(RequestFrameBytes(read.data(), 1), 0u);
    EXPECT_EQ(RequestFrameBytes(read.data(), read.size()), 8u);
    // Six bytes stop just short of the byte count in the seventh. Once that is there, the length
    // is 7 + 16 + 2 = 25.
    EXPECT_EQ(RequestFrameBytes(write.data(), 6), 0u);
    EXPECT_EQ(RequestFrameBytes(write.data(), write.size()), write.size());
    const Bytes other = Hex("01 2B 0E 01 00");
    EXPECT_FALSE(RequestFrameBytes(other.data(), other.size()).has_value());
}

TEST(LineCodes, RatesNamesAndTimes) {
    EXPECT_EQ(BaudRateOfCode(5), 9600);
    EXPECT_EQ(BaudRateOfCode(9), 56000);
    EXPECT_FALSE(BaudRateOfCode(0));
    EXPECT_FALSE(BaudRateOfCode(12));
    EXPECT_EQ(BaudCodeOfRate(115200), 11);
    EXPECT_FALSE(BaudCodeOfRate(300)); // the PC panel offers it, the module does not
    EXPECT_EQ(ParityCodeOfName("Even"), 2);
    EXPECT_EQ(ParityCodeOfName("o"), 1);
    EXPECT_FALSE(ParityCodeOfName("mark"));
    EXPECT_EQ(StopBitsCodeOfName("1.5"), 1);
    EXPECT_EQ(DescribeLine({6, 2, 2}), "19200 8E2");
    // 10 bits at 9600: 1042 us a character, 3.5 characters of silence; the 1.75 ms floor above 19200.
    EXPECT_EQ(CharacterTime(DefaultLine).count(), 1042);
    // The silence is taken from the rounded character time: 3.5 x 1042 = 3647, where the unrounded
    // 1041.67 would give about 3646.
    EXPECT_EQ(FrameSilence(DefaultLine).count(), 3647);
    // At 115200 a character takes about 87 us, so 3.5 of them would be only about 304 us and the
    // floor applies.
    EXPECT_EQ(FrameSilence({11, 0, 0}).count(), 1750);
}

TEST(Values, TemperaturesOffsetsAndTypes) {
    EXPECT_TRUE(Temperature::FromRegister(0xF800).IsOpen());
    // An open input has no temperature, so the marker must not come out as -204.8.
    EXPECT_FALSE(Temperature::FromRegister(0xF800).Celsius());
    EXPECT_DOUBLE_EQ(*Temperature::FromRegister(0xFFDD).Celsius(), -3.5);
    // The whole part of -0.5 is zero and has no sign of its own, so the minus must be written
    // separately.
    EXPECT_EQ(TenthsText(-5), "-0.5");
    EXPECT_EQ(TenthsText(253, ","), "25,3");
    // Ties to even on the digits typed.
    EXPECT_EQ(CelsiusToTenths(0.25), 2);
    EXPECT_EQ(CelsiusToTenths(0.35), 4);
    EXPECT_EQ(CelsiusToTenths(-3276.8), -32768);
    // 32768 tenths is one more than a signed 16-bit register holds, though -32768 above still
    // fits.
    EXPECT_FALSE(CelsiusToTenths(3276.8));
    EXPECT_EQ(TypeCodeOfLetter('n'), 7);
    EXPECT_EQ(TypeLetterOfCode(6), 'B');
    EXPECT_FALSE(TypeLetterOfCode(8));
    EXPECT_DOUBLE_EQ(RangeOfType(*TypeCodeOfLetter('T'))->maxC, 400.0);
}

TEST(RegisterMap, EveryRegisterBelongsToOneQuantity) {
    // Looks up each address of each block and expects the same block and index back; overlapping
    // blocks of different quantities would fail here.
    for (const RegisterBlock& block : RegisterMap)
        for (int i = 0; i < block.count; ++i) {
            const auto place = PlaceOf(static_cast<std::uint16_t>(block.first + i));
            ASSERT_TRUE(place);
            EXPECT_EQ(place->block->quantity, block.quantity);
            EXPECT_EQ(place->index, i);
        }
    EXPECT_FALSE(PlaceOf(0x0024));
    // 0x0258 + 8 - 1 = 0x025F; a ninth channel is refused rather than running into the next
    // address.
    EXPECT_EQ(RegisterOf(Quantity::Type, 8), 0x025F);
    EXPECT_FALSE(RegisterOf(Quantity::Type, 9));
}

TEST(RoundHalfEven, RoundsTheDecimalTheNumberStandsFor) {
    constexpr double Inf = std::numeric_limits<double>::infinity();
    // The result is the number scaled by the decimals: 0.35 to one place is 3.5, a tie that goes
    // to the even 4, and 2.675 to two places is 267.5, giving 268. An exact 0.05 would tie down to
    // 0, so the slightly larger value must give 1. Infinity has no result, and neither does 1e15,
    // although it is finite.
    const struct {
        double v;
        int decimals;
        std::optional<std::int64_t> rounded;
    } cases[] = {
        {0.35, 1, 4},
        {2.675, 2, 268},            // just below 2.675 in binary, still a decimal tie
        {0.0500000000000001, 1, 1}, // not a tie: just above half
        {-0.0, 1, 0},
        {4.9e-324, 1, 0}, // the smallest subnormal
        {123456789012.5, 0, 123456789012},
        {1e15, 0, std::nullopt},
        {-Inf, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        // to_string prints six decimals, so the subnormal shows as 0.000000 in a failure message.
        SCOPED_TRACE(std::to_string(c.v) + " to " + std::to_string(c.decimals) + " places");
        EXPECT_EQ(RoundHalfEven(c.v, c.decimals), c.rounded);
    }
}

} // namespace
} // namespace mv61q
