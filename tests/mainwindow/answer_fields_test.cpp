// What an answer changes in the window: the answer is checked against the request it is taken for,
// and only a fitting one fills boxes and lists, each value shown as its box shows it.

#include "answer_fields.h"
#include "answer_wait.h"

#include "codec.h"
#include "registers.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>

namespace mv61q {

// Googletest finds this printer through the namespace of FieldUpdate, so it must stay outside the
// unnamed namespace below.
void PrintTo(const FieldUpdate& u, std::ostream* os) {
    // The names are picked by the enum's number, so they must stand in the order of
    // FieldUpdate::What.
    static const char* const what[] = {"Text", "Selection", "Message"};
    *os << "{" << u.control << " " << what[static_cast<int>(u.what)] << " \"" << u.text << "\" " << u.index
        << "}";
}

namespace {

using Updates = std::vector<FieldUpdate>;

// Takes the frame as written, CRC included, so that a wrong CRC can be written too. Text that is
// not hex makes value() throw.
Bytes Raw(std::string_view hex) {
    return GetByteArrForHexString(hex, " ").value();
}
// The text must leave out the CRC, which CompleteFrame appends. A frame meant to be refused for
// its content thus does not fail on its checksum instead.
Bytes WithCrc(std::string_view hex) {
    return CompleteFrame(hex).value();
}

FieldUpdate Text(std::string control, std::string text) {
    return {std::move(control), FieldUpdate::What::Text, std::move(text), -1};
}
FieldUpdate Select(std::string control, int index) {
    return {std::move(control), FieldUpdate::What::Selection, {}, index};
}
// A message belongs to no control, so the name is empty.
FieldUpdate Message(std::string text) {
    return {"", FieldUpdate::What::Message, std::move(text), -1};
}

// Controls are numbered from 1: Texts("CH", {"25", "25.3"}) gives CH1 with 25 and CH2 with 25.3.
Updates Texts(const std::string& prefix, std::vector<std::string> texts) {
    Updates updates;
    for (std::size_t i = 0; i < texts.size(); ++i)
        updates.push_back(Text(prefix + std::to_string(i + 1), texts[i]));
    return updates;
}

const std::string Error(TemperatureErrorText);
// Station 1, function 03, hex 10 = 16 data bytes, then eight registers and the CRC. The registers
// are signed tenths: 00 FA is 250 or 25, FF DD is -35 or -3.5, and F8 00 is -2048, the sensor
// error when read as a temperature.
const Bytes EightValues = Raw("01 03 10 00 FA 00 FD FF DD F8 00 00 00 00 01 FF FF 01 00 B1 81");
// Register n holds n - 1, so a mix-up of channels would show in the expected positions.
const Bytes EightTypes = Raw("01 03 10 00 00 00 01 00 02 00 03 00 04 00 05 00 06 00 07 D1 93");

// Requests at station 1, as the window's buttons make them.
Request Read(Quantity quantity, int channel = 0) {
    // Channel 0 asks for all eight channels of a quantity that has channels; the single settings
    // leave it at 0 as well.
    return ReadQuantity(1, quantity, channel);
}

// An empty list of updates says that the answer must change nothing in the window.
struct DecodeCase {
    std::string what;
    Request request;
    Bytes frame;
    Updates updates;
};

void Check(const std::vector<DecodeCase>& cases, std::string_view decimalSymbol = ".") {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what + ": " + GetHEXString(c.request.frame) + " answered by " + GetHEXString(c.frame));
        // Both steps run as a pair, the check of the frame against its request and then the fields
        // it fills. The lists are compared in order, so the updates must also come channel by
        // channel.
        EXPECT_EQ(FieldsOfAnswer(c.request, CheckAnswer(c.request, c.frame), decimalSymbol), c.updates);
    }
}

TEST(AnswerFields, ShowTemperaturesAndOffsets) {
    using enum Quantity;
    // The same registers are read as temperatures and as offsets, because only temperatures have
    // an error value: F8 00 is the error text for CH4 but -204.8 for just4. Whole numbers are
    // shown without a decimal, 250 as 25.
    Check({
        {"25", Read(Temperature, 1), Raw("01 03 02 00 FA 38 07"), {Text("CH1", "25")}},
        {"25.3", Read(Temperature, 1), Raw("01 03 02 00 FD 79 C5"), {Text("CH1", "25.3")}},
        {"-3.5", Read(Temperature, 1), Raw("01 03 02 FF DD 39 ED"), {Text("CH1", "-3.5")}},
        {"sensor error", Read(Temperature, 1), Raw("01 03 02 F8 00 FB 84"), {Text("CH1", Error)}},
        {"channel 4", Read(Temperature, 4), Raw("01 03 02 00 FA 38 07"), {Text("CH4", "25")}},
        {"channel 8", Read(Temperature, 8), Raw("01 03 02 00 FA 38 07"), {Text("CH8", "25")}},
        {"module", Read(ModuleTemperature), Raw("01 03 02 F8 00 FB 84"), {Text("NtcTemp", Error)}},
        {"all eight", Read(Temperature), EightValues,
         Texts("CH", {"25", "25.3", "-3.5", Error, "0", "0.1", "-0.1", "25.6"})},
        {"offset 1", Read(Offset, 1), Raw("01 03 02 FF DD 39 ED"), {Text("just1", "-3.5")}},
        {"offsets have no error value", Read(Offset, 8), Raw("01 03 02 F8 00 FB 84"), {Text("just8", "-204.8")}},
        {"all eight offsets", Read(Offset), EightValues,
         Texts("just", {"25", "25.3", "-3.5", "-204.8", "0", "0.1", "-0.1", "25.6"})},
    });
}

TEST(AnswerFields, UseTheUsersDecimalSymbol) {
    Check({{"comma", Read(Quantity::Temperature, 1), Raw("01 03 02 00 FD 79 C5"), {Text("CH1", "25,3")}}}, ",");
}

TEST(AnswerFields, ShowUnsignedValues) {
    // These registers are not signed: FF FF is 65535 and not -1, and 80 00 is 32768 and not
    // -32768. They are not tenths either, so 01 2C shows as 300.
    Check({
        {"station address", Read(Quantity::StationAddress), Raw("01 03 02 01 2C B8 09"),
         {Text("fhGPRSaddr", "300")}},
        {"highest station address", Read(Quantity::StationAddress), WithCrc("01 03 02 FF FF"),
         {Text("fhGPRSaddr", "65535")}},
        {"ID is unsigned", Read(Quantity::ModuleId), Raw("01 03 02 80 00 D9 84"), {Text("random_ID", "32768")}},
    });
}

// A selection names a position; the window keeps a list as it is when the list has no such entry.
TEST(AnswerFields, SelectListPositions) {
    using enum Quantity;
    Updates allTypes;
    // Channels count from 1 but list positions from 0, so channel 8 is expected at position 7.
    for (int n = 1; n <= 8; ++n)
        allTypes.push_back(Select("Array_type_CH" + std::to_string(n), n - 1));
    // The width that counts depends on the request. For the baud code 01 05 gives 5, while a
    // single type read takes the whole register, so 80 00 gives 32768. A position beyond the list
    // is passed on as it is.
    Check({
        {"9600", Read(BaudCode), Raw("01 03 02 00 05 78 47"), {Select("bt", 5)}},
        {"baud code: high byte ignored", Read(BaudCode), Raw("01 03 02 01 05 79 D7"), {Select("bt", 5)}},
        {"type J", Read(Type, 1), WithCrc("01 03 02 00 01"), {Select("Array_type_CH1", 1)}},
        {"type N on channel 8", Read(Type, 8), WithCrc("01 03 02 00 07"), {Select("Array_type_CH8", 7)}},
        {"one type counts by its whole register", Read(Type, 1), Raw("01 03 02 80 00 D9 84"),
         {Select("Array_type_CH1", 0x8000)}},
        {"all types", Read(Type), EightTypes, allTypes},
        // Of all eight types only the low byte of each register counts.
        {"all types, low bytes", Read(Type), WithCrc("01 03 10 01 03 01 08 00 02 00 03 00 04 00 05 00 06 00 07"),
         {Select("Array_type_CH1", 3), Select("Array_type_CH2", 8), Select("Array_type_CH3", 2),
          Select("Array_type_CH4", 3), Select("Array_type_CH5", 4), Select("Array_type_CH6", 5),
          Select("Array_type_CH7", 6), Select("Array_type_CH8", 7)}},
        {"stop bits 2.0", Read(StopBitsCode), WithCrc("01 03 02 00 02"), {Select("usart_stop", 2)}},
        {"parity EVEN, high byte ignored", Read(ParityCode), WithCrc("01 03 02 07 02"), {Select("usart_PS", 2)}},
    });
}

TEST(AnswerFields, CommResetEchoShowsTheMessage) {
    const Request reset = CommResetRequest(1);
    // The message needs the exact code back: A5 5A shows it, 5A A5 does not. The reset sent to
    // station 0 accepts the echo from station 3, like the broadcast read further down.
    Check({
        {"reset code echoed", reset, WithCrc("01 06 01 09 A5 5A"), {Message(std::string(CommResetDoneMessage))}},
        {"other bytes", reset, WithCrc("01 06 01 09 5A A5"), {}},
        {"exception answer", reset, WithCrc("01 86 02"), {}},
        {"too short", reset, WithCrc("01 06 01 09 A5"), {}},
        {"a broadcast reset answered by station 3", CommResetRequest(0), WithCrc("03 06 01 09 A5 5A"),
         {Message(std::string(CommResetDoneMessage))}},
    });
}

TEST(AnswerFields, WriteEchoesChangeNothing) {
    // An echo only confirms what was written. The one for function 10 names the first register and
    // the count, 02 58 and 00 08, and holds no values that could be shown.
    Check({
        {"restart echo", RestartRequest(1), WithCrc("01 06 00 25 55 AA"), {}},
        {"types written", WriteChannels(1, Quantity::Type, {}), WithCrc("01 10 02 58 00 08"), {}},
    });
}

// Only an answer to the request fills the window: from the station asked (any station for a request
// to station 0), for the function asked, with the byte count of the registers asked for. The frames
// that do not fit are the ones that used to land in the wrong boxes.
TEST(AnswerFields, AnswersToOtherRequestsFillNothing) {
    using enum Quantity;
    // The byte count must be twice the number of registers asked for: 02 for one channel, 10 hex
    // for eight. An answer with the high bit set in its function stays an exception even when 16
    // data bytes follow it. The last case swaps the two CRC bytes of a frame that is accepted
    // elsewhere.
    Check({
        {"another station", Read(Temperature, 1), WithCrc("07 03 02 00 FA"), {}},
        {"the broadcast read takes any station", ReadQuantity(0, Temperature, 1), WithCrc("07 03 02 00 FA"),
         {Text("CH1", "25")}},
        {"a write's echo", Read(Temperature, 1), WithCrc("01 06 00 28 00 FA"), {}},
        {"one register for all temperatures", Read(Temperature), Raw("01 03 02 00 FA 38 07"), {}},
        {"four offsets for eight", Read(Offset), WithCrc("01 03 08 00 01 00 02 00 03 00 04"), {}},
        {"eight values for one", Read(Temperature, 1), EightValues, {}},
        {"a byte count that does not fit its length", Read(Temperature, 1), WithCrc("01 03 04 00 FA"), {}},
        {"an exception", Read(Temperature), WithCrc("01 83 02"), {}},
        {"an exception of another function", Read(Temperature), WithCrc("01 86 02"), {}},
        {"a longer exception", Read(Temperature), WithCrc("01 83 10 00 FA 00 FD FF DD F8 00 00 00 00 01 FF FF 01 00"),
         {}},
        {"a bad CRC", Read(Temperature, 1), Raw("01 03 02 00 FA 07 38"), {}},
    });
}

TEST(AnswerFields, TemperatureText) {
    // The edges of the conversion: -5 must keep its sign although -5 / 10 is 0 in whole numbers,
    // and -2048 is the error while its neighbour -2047 is a plain -204.7. INT_MIN has no positive
    // counterpart in an int, so simply negating it would overflow.
    const struct {
        int v;
        std::string text;
    } cases[] = {
        {250, "25"},         {253, "25.3"},     {-35, "-3.5"},     {5, "0.5"},
        {-5, "-0.5"},        {0, "0"},          {-10, "-1"},       {32767, "3276.7"},
        {-32768, "-3276.8"}, {-2048, Error},    {-2047, "-204.7"}, {INT_MIN, "-214748364.8"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TemperatureText(c.v, "."), c.text) << c.v;
}

TEST(AnswerFields, RefusalsInWords) {
    EXPECT_EQ(RefusalWords(0x01), "模块拒绝: 非法功能 (01)");
    EXPECT_EQ(RefusalWords(0x02), "模块拒绝: 非法数据地址 (02)");
    EXPECT_EQ(RefusalWords(0x03), "模块拒绝: 非法数据值 (03)");
    // Codes without words of their own share the general text, and the two hex digits tell them
    // apart.
    EXPECT_EQ(RefusalWords(0x04), "模块拒绝: 异常 (04)");
    EXPECT_EQ(RefusalWords(0xFF), "模块拒绝: 异常 (FF)");
}

// A second, plus the request and its answer on the line at 11 bits a character.
TEST(AnswerWait, GrowsAtTheSlowRates) {
    // One register takes 8 bytes out and 7 back: 15 * 11 = 165 bits, 550 ms at 300 baud, so 1550
    // in all. At 9600 it is 17.2 ms, rounded up to 18. Eight registers make 29 bytes and 1063.3
    // ms, hence 2064. Writing eight sends 25 bytes and gets 8 back, 3.2 ms at 115200, hence 1004.
    const struct {
        const char* what;
        Request request;
        int rate;
        int ms;
    } cases[] = {
        {"one register at 9600", ReadQuantity(1, Quantity::Temperature, 1), 9600, 1018},
        {"one register at 300", ReadQuantity(1, Quantity::Temperature, 1), 300, 1550},
        {"eight registers at 300", ReadQuantity(1, Quantity::Temperature), 300, 2064},
        {"eight offsets written at 115200", WriteChannels(1, Quantity::Offset, {}), 115200, 1004},
        {"no rate known counts as 300", ReadQuantity(1, Quantity::Temperature, 1), 0, 1550},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnswerWaitMs(c.request, c.rate), c.ms) << c.what;
}

} // namespace
} // namespace mv61q
