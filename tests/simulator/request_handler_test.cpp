// Requests in, answers out: the module's Modbus slave side as pure logic.

#include "request_handler.h"
#include "sim_test_util.h"

#include <gtest/gtest.h>

namespace mv61q::sim {
namespace {

using test::Frame;
using test::SteadySetup;

// All requests arrive at this one moment, so nothing in these tests depends on time passing.
constexpr SimTime T0{1'000'000'000};

// One row of the table. The frames are plain hex text, and Frame turns them into bytes and appends
// the CRC when the test runs.
struct Exchange {
    // Becomes the last part of the test's name, so it must be unique in the table and consist of
    // letters, digits and underscores.
    const char* name;
    const char* request; // without CRC
    const char* answer;  // without CRC; "" for no answer
};

// Module at station 1 with channels at 25, 60, 100, 150, 200, 250, 300 degrees and channel 8 open.
const Exchange Exchanges[] = {
    {"ReadChannel1", "01 03 00 28 00 01", "01 03 02 00 FA"},
    {"ReadAllTemperaturesAtBroadcast", "00 03 00 28 00 08",
     "01 03 10 00 FA 02 58 03 E8 05 DC 07 D0 09 C4 0B B8 F8 00"},
    {"ReadModuleTemperature", "01 03 00 20 00 01", "01 03 02 00 FA"},
    {"ReadSettingsBlock", "01 03 00 1E 00 06", "01 03 0C 00 01 00 05 00 FA 12 34 00 00 00 00"},
    {"ScannerProbe", "00 03 00 00 00 05", "01 03 0A 00 00 00 00 00 00 00 00 00 00"},
    {"ReadAllTypes", "01 03 02 58 00 08", "01 03 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    {"ReadAllOffsets", "01 03 01 F4 00 08", "01 03 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    {"ReadCommandRegistersAsZero", "01 03 00 25 00 01", "01 03 02 00 00"},
    {"ReadAcrossGapInMap", "01 03 00 23 00 02", "01 83 02"},
    {"ReadOutsideMap", "01 03 01 00 00 01", "01 83 02"},
    {"ReadPastEndOfAddressSpace", "01 03 FF FF 00 02", "01 83 02"},
    {"ReadQuantityZero", "01 03 00 28 00 00", "01 83 03"},
    {"ReadQuantity126", "01 03 00 28 00 7E", "01 83 03"},
    {"ReadQuantity125PastMap", "01 03 00 00 00 7D", "01 83 02"},
    {"ReadFrameTooLong", "01 03 00 28 00 01 00", "01 83 03"},
    {"ReadFrameTooShort", "01 03 00 28 00", "01 83 03"},
    {"UnknownFunction04", "01 04 00 28 00 01", "01 84 01"},
    {"UnknownFunction2B", "01 2B 0E 01 00", "01 AB 01"},
    {"WriteTypeChannel3", "01 06 02 5A 00 01", "01 06 02 5A 00 01"},
    {"WriteTypeAtBroadcast", "00 06 02 5A 00 07", "01 06 02 5A 00 07"},
    {"WriteTypeAbove7", "01 06 02 5A 00 08", "01 86 03"},
    {"WriteUnchosenTypeFF", "01 06 02 5A 00 FF", "01 86 03"},
    {"WriteOffsetMinusOne", "01 06 01 F4 FF F6", "01 06 01 F4 FF F6"},
    {"WriteTemperatureReadOnly", "01 06 00 28 00 01", "01 86 02"},
    {"WriteModuleIdReadOnly", "01 06 00 21 00 01", "01 86 02"},
    {"WriteOutsideMap", "01 06 00 24 00 00", "01 86 02"},
    {"WriteAddress247", "01 06 00 1E 00 F7", "01 06 00 1E 00 F7"},
    {"WriteAddress0", "01 06 00 1E 00 00", "01 86 03"},
    {"WriteAddress248", "01 06 00 1E 00 F8", "01 86 03"},
    {"WriteAddress300", "01 06 00 1E 01 2C", "01 86 03"},
    {"WriteBaudCode19200", "01 06 00 1F 00 06", "01 06 00 1F 00 06"},
    {"WriteBaudCode43000", "01 06 00 1F 00 08", "01 06 00 1F 00 08"},
    {"WriteBaudCodeUnsupported0", "01 06 00 1F 00 00", "01 86 03"},
    {"WriteBaudCodeUnsupported1", "01 06 00 1F 00 01", "01 86 03"},
    {"WriteBaudCode12", "01 06 00 1F 00 0C", "01 86 03"},
    {"WriteStopBitsOneAndHalf", "01 06 00 22 00 01", "01 06 00 22 00 01"},
    {"WriteStopBits3", "01 06 00 22 00 03", "01 86 03"},
    {"WriteParityEven", "01 06 00 23 00 02", "01 06 00 23 00 02"},
    {"WriteParity3", "01 06 00 23 00 03", "01 86 03"},
    {"RestartWithoutCode", "01 06 00 25 00 00", "01 86 03"},
    {"CommResetOutsideWindow", "01 06 01 09 A5 5A", "01 86 03"},
    {"WriteSingleTooLong", "01 06 02 5A 00 01 00", "01 86 03"},
    {"WriteAllTypes", "01 10 02 58 00 08 10 00 00 00 01 00 02 00 03 00 04 00 05 00 06 00 07",
     "01 10 02 58 00 08"},
    {"WriteAllTypesOneUnchosen", "01 10 02 58 00 08 10 00 00 00 00 00 00 00 00 00 FF 00 00 00 00 00 00",
     "01 90 03"},
    {"WriteAllOffsets", "01 10 01 F4 00 08 10 00 01 FF FF 00 00 00 00 00 00 00 00 00 00 00 7F",
     "01 10 01 F4 00 08"},
    {"WriteMultipleIntoReadOnly", "01 10 00 28 00 01 02 00 01", "01 90 02"},
    {"WriteMultipleByteCountMismatch", "01 10 02 58 00 02 03 00 01 00", "01 90 03"},
    {"WriteMultipleFewerBytesThanCount", "01 10 02 58 00 02 04 00 01", "01 90 03"},
    {"WriteMultipleQuantityZero", "01 10 02 58 00 00 00", "01 90 03"},
    {"WriteMultipleQuantity124", "01 10 02 58 00 7C F8", "01 90 03"},
    {"WriteMultipleHeaderOnly", "01 10 02 58 00", "01 90 03"},
    {"OtherStation", "02 03 00 28 00 01", ""},
    {"AddressAndCrcOnly", "01", ""},
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of Exchange.
// Without it a failure would show the row as raw bytes, which are pointers here.
void PrintTo(const Exchange& exchange, std::ostream* os) {
    *os << exchange.request;
}

class RequestTable : public ::testing::TestWithParam<Exchange> {};

// Each row gets a module of its own, so a row that writes an address or a type cannot change what
// the next one reads, and rows can be added in any order.
TEST_P(RequestTable, AnswersAsModbusSlave) {
    Module module(SteadySetup(), T0);
    // Two patterns help in reading the table. An exception sets the top bit of the function and
    // adds a code: 03 becomes 83, followed by 02 for registers outside the map. And the quantity
    // is judged before the addresses: 126 registers give code 03, while 125 is a legal count that
    // runs past the map and gives 02.
    const Handling handling = HandleRequest(module, Frame(GetParam().request), LineFit::Match, T0);
    const std::string expected = GetParam().answer;
    // An empty expectation means that the module must stay silent, which on a shared bus matters
    // as much as a right answer.
    if (expected.empty()) {
        // The streamed text is evaluated on failure alone, when there is an answer, so the
        // dereference never meets an empty optional.
        EXPECT_FALSE(handling.answer) << GetHEXString(*handling.answer);
    } else {
        ASSERT_TRUE(handling.answer) << handling.note;
        EXPECT_EQ(GetHEXString(*handling.answer), GetHEXString(Frame(expected)));
    }
}

// The generator replaces GoogleTest's running numbers by the row names, so a single request can be
// picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Exchanges, RequestTable, ::testing::ValuesIn(Exchanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RequestHandler, StaysSilentOnBrokenOrForeignFrames) {
    Bytes swappedCrc = Frame("01 03 00 28 00 01");
    // Six bytes of request put the CRC at indexes 6 and 7. Modbus RTU sends its low byte first; in
    // the swapped order the frame must count as damaged.
    std::swap(swappedCrc[6], swappedCrc[7]);
    // Damaged frames come first, then sound ones at a line that does not fit. At the factory line
    // a module set otherwise listens for the communication reset alone, and even that gets no
    // answer once the window is closed.
    const struct {
        const char* name;
        Bytes frame;
        LineFit fit;
    } cases[] = {
        {"crc bytes swapped", swappedCrc, LineFit::Match},
        {"three bytes", {0x01, 0x03, 0x00}, LineFit::Match},
        {"empty", {}, LineFit::Match},
        {"another speed", Frame("01 03 00 28 00 01"), LineFit::Mismatch},
        {"factory line, not a reset", Frame("01 03 00 28 00 01"), LineFit::DefaultsOnly},
        {"factory line, reset outside the window", Frame("01 06 01 09 A5 5A"), LineFit::DefaultsOnly},
    };
    for (const auto& c : cases) {
        // A new module per case keeps one frame from influencing the next.
        Module module(SteadySetup(), T0);
        EXPECT_FALSE(HandleRequest(module, c.frame, c.fit, T0).answer) << c.name;
    }
}

TEST(RequestHandler, AnswersBroadcastWithItsOwnAddress) {
    ModuleSetup setup = SteadySetup();
    setup.address = 7;
    Module module(setup, T0);
    const auto answer = HandleRequest(module, Frame("00 03 00 1E 00 01"), LineFit::Match, T0).answer;
    ASSERT_TRUE(answer);
    // Register 1E holds the address, so 7 appears twice: as the sender in the first byte and as
    // the value read.
    EXPECT_EQ(GetHEXString(*answer), GetHEXString(Frame("07 03 02 00 07")));
    EXPECT_TRUE(HandleRequest(module, Frame("07 03 00 1E 00 01"), LineFit::Match, T0).answer);
    // Station 1 is the factory address, and a module that has been moved to 7 must no longer
    // listen to it.
    EXPECT_FALSE(HandleRequest(module, Frame("01 03 00 1E 00 01"), LineFit::Match, T0).answer);
}

TEST(RequestHandler, RefusedMultipleWriteChangesNothing) {
    Module module(SteadySetup(), T0);
    // The fifth value is 8, one above the highest type, and the four before it are valid. A
    // handler that stores while it checks would leave channels 1 to 4 at type 1, so all values
    // have to be checked before the first is written.
    HandleRequest(module, Frame("01 10 02 58 00 08 10 00 01 00 01 00 01 00 01 00 08 00 01 00 01 00 01"),
                  LineFit::Match, T0);
    for (int channel = 0; channel < reg::Channels; ++channel)
        EXPECT_EQ(module.Type(channel), 0) << "channel " << channel + 1;
}

TEST(RequestHandler, WrittenValuesReadBack) {
    Module module(SteadySetup(), T0);
    // The offsets are +1 for channel 1, FFFF or -1 for channel 2, and 7F or 127 for channel 8.
    // They must come back bit for bit, sign included.
    HandleRequest(module, Frame("01 10 01 F4 00 08 10 00 01 FF FF 00 00 00 00 00 00 00 00 00 00 00 7F"),
                  LineFit::Match, T0);
    // Types start at register 0258, so channel 8 is 0258 + 7 = 025F. Its open input does not
    // prevent the write.
    HandleRequest(module, Frame("01 06 02 5F 00 07"), LineFit::Match, T0);
    const auto offsets = HandleRequest(module, Frame("01 03 01 F4 00 08"), LineFit::Match, T0).answer;
    const auto type8 = HandleRequest(module, Frame("01 03 02 5F 00 01"), LineFit::Match, T0).answer;
    // Both answers are checked together because both are dereferenced below.
    ASSERT_TRUE(offsets && type8);
    EXPECT_EQ(GetHEXString(*offsets),
              GetHEXString(Frame("01 03 10 00 01 FF FF 00 00 00 00 00 00 00 00 00 00 00 7F")));
    EXPECT_EQ(GetHEXString(*type8), GetHEXString(Frame("01 03 02 00 07")));
}

} // namespace
} // namespace mv61q::sim
