/*
 * Checks how a received frame turns into updates of named controls. AcceptResponse judges the
 * frame's length and CRC; DecodeResponse then reads it according to the kind number of the request
 * and returns an update for each field it can fill. Helpers build the frames from hex text and the
 * expected updates, and Check runs both calls in this order for the rows of a table. The last
 * tests cover the conversion of single values.
 */
#include "decoder.h"

#include "codec.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>

namespace mv61q {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// FieldUpdate and outside the unnamed one. The names are indexed by the enum's value and must keep
// its order.
void PrintTo(const FieldUpdate& u, std::ostream* os) {
    static const char* const what[] = {"Text", "Selection", "Message"};
    *os << "{" << u.control << " " << what[static_cast<int>(u.what)] << " \"" << u.text << "\" " << u.index
        << "}";
}

namespace {

using Updates = std::vector<FieldUpdate>;

// Takes the bytes as they stand, CRC included. A typing error in the text throws from value()
// instead of giving a shorter frame.
Bytes Raw(std::string_view hex) {
    return GetByteArrForHexString(hex, " ").value();
}
Bytes WithCrc(std::string_view hex) {
    return CompleteFrame(hex).value();
}

FieldUpdate Text(std::string control, std::string text) {
    return {std::move(control), FieldUpdate::What::Text, std::move(text), -1};
}
FieldUpdate Select(std::string control, int index) {
    return {std::move(control), FieldUpdate::What::Selection, {}, index};
}
FieldUpdate Message(std::string text) {
    return {"", FieldUpdate::What::Message, std::move(text), -1};
}

Updates Texts(const std::string& prefix, std::vector<std::string> texts) {
    Updates updates;
    for (std::size_t i = 0; i < texts.size(); ++i)
        updates.push_back(Text(prefix + std::to_string(i + 1), texts[i]));
    return updates;
}

const std::string Error(TemperatureErrorText);
const std::string ResetDone(CommResetDoneMessage);
// As signed tenths the registers hold 250, 253, -35, -2048, 0, 1, -1 and 256. The one frame serves
// temperatures and offsets, which differ in how they show -2048.
const Bytes EightValues = Raw("01 03 10 00 FA 00 FD FF DD F8 00 00 00 00 01 FF FF 01 00 B1 81");
const Bytes EightTypes = Raw("01 03 10 00 00 00 01 00 02 00 03 00 04 00 05 00 06 00 07 D1 93");

struct DecodeCase {
    std::string what;
    int kind;
    Bytes frame;
    Updates updates;
};

void Check(const std::vector<DecodeCase>& cases, std::string_view decimalSymbol = ".") {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what + ": kind " + std::to_string(c.kind) + ", " + GetHEXString(c.frame));
        // The assertion is fatal, so a row whose CRC is wrong ends the call before decoding, and
        // the rows after it are not run.
        ASSERT_TRUE(AcceptResponse(c.frame));
        EXPECT_EQ(DecodeResponse(c.kind, c.frame, decimalSymbol), c.updates);
    }
}

TEST(Decoder, ShowsTemperaturesAndOffsets) {
    // Kind numbers do not run on across the channels: 5 stands for CH4 and 11 for CH5. Values are
    // two's complement tenths, so FF DD is -35 and shows as -3.5. F8 00 is -2048, an error text
    // for a temperature but plain -204.8 for an offset. The station byte is not compared, so an
    // answer of station 02 fills CH1 too.
    Check({
        {"25", 2, Raw("01 03 02 00 FA 38 07"), {Text("CH1", "25")}},
        {"25.3", 2, Raw("01 03 02 00 FD 79 C5"), {Text("CH1", "25.3")}},
        {"-3.5", 2, Raw("01 03 02 FF DD 39 ED"), {Text("CH1", "-3.5")}},
        {"sensor error", 2, Raw("01 03 02 F8 00 FB 84"), {Text("CH1", Error)}},
        {"channel 4", 5, Raw("01 03 02 00 FA 38 07"), {Text("CH4", "25")}},
        {"channel 5", 11, Raw("01 03 02 00 FA 38 07"), {Text("CH5", "25")}},
        {"channel 8", 14, Raw("01 03 02 00 FA 38 07"), {Text("CH8", "25")}},
        {"module", 8, Raw("01 03 02 F8 00 FB 84"), {Text("NtcTemp", Error)}},
        {"another station answers", 2, WithCrc("02 03 02 00 FA"), {Text("CH1", "25")}},
        {"all eight", 6, EightValues, Texts("CH", {"25", "25.3", "-3.5", Error, "0", "0.1", "-0.1", "25.6"})},
        {"offset 1", 31, Raw("01 03 02 FF DD 39 ED"), {Text("just1", "-3.5")}},
        {"offsets have no error value", 38, Raw("01 03 02 F8 00 FB 84"), {Text("just8", "-204.8")}},
        {"all eight offsets", 39, EightValues,
         Texts("just", {"25", "25.3", "-3.5", "-204.8", "0", "0.1", "-0.1", "25.6"})},
    });
}

TEST(Decoder, UsesTheUsersDecimalSymbol) {
    Check({{"comma", 2, Raw("01 03 02 00 FD 79 C5"), {Text("CH1", "25,3")}}}, ",");
}

TEST(Decoder, ShowsUnsignedValues) {
    Check({
        {"station address", 9, Raw("01 03 02 01 2C B8 09"), {Text("fhGPRSaddr", "300")}},
        {"highest station address", 9, WithCrc("01 03 02 FF FF"), {Text("fhGPRSaddr", "65535")}},
        {"ID is unsigned", 15, Raw("01 03 02 80 00 D9 84"), {Text("random_ID", "32768")}},
    });
}

TEST(Decoder, SelectsListEntriesTheListHas) {
    Updates allTypes;
    for (int n = 1; n <= 8; ++n)
        allTypes.push_back(Select("Array_type_CH" + std::to_string(n), n - 1));
    // An index outside the list gives no update: 0x0C is 12, one past the last of 12 entries
    // counted from 0. The baud code is taken from the low byte, so 01 05 selects 5. For one
    // channel's type the whole register counts, and 80 00 selects nothing although its low byte is
    // 0; in the answer for all channels 01 03 selects 3.
    Check({
        {"9600", 10, Raw("01 03 02 00 05 78 47"), {Select("bt", 5)}},
        {"high byte ignored", 10, Raw("01 03 02 01 05 79 D7"), {Select("bt", 5)}},
        {"43000 becomes 9600", 10, Raw("01 03 02 00 08 B9 82"), {Select("bt", 5)}},
        {"beyond 12 entries", 10, Raw("01 03 02 00 0C B8 41"), {}},
        {"type J", 20, WithCrc("01 03 02 00 01"), {Select("Array_type_CH1", 1)}},
        {"type N on channel 8", 27, WithCrc("01 03 02 00 07"), {Select("Array_type_CH8", 7)}},
        {"type 9", 20, Raw("01 03 02 00 09 78 42"), {}},
        {"type 0x8000", 20, Raw("01 03 02 80 00 D9 84"), {}},
        {"all types", 28, EightTypes, allTypes},
        // Only the low byte of each register counts; channel 2's 8 is no type.
        {"all types, low bytes",
         28,
         WithCrc("01 03 10 01 03 01 08 00 02 00 03 00 04 00 05 00 06 00 07"),
         {Select("Array_type_CH1", 3), Select("Array_type_CH3", 2), Select("Array_type_CH4", 3),
          Select("Array_type_CH5", 4), Select("Array_type_CH6", 5), Select("Array_type_CH7", 6),
          Select("Array_type_CH8", 7)}},
        {"stop bits 2.0", 50, WithCrc("01 03 02 00 02"), {Select("usart_stop", 2)}},
        {"stop bits beyond 3", 50, WithCrc("01 03 02 00 03"), {}},
        {"parity EVEN", 51, WithCrc("01 03 02 00 02"), {Select("usart_PS", 2)}},
    });
}

TEST(Decoder, CommResetEchoShowsTheMessage) {
    // The message hangs on A5 5A at positions 4 and 5, counted from 0. In the short frame position
    // 5 already holds the CRC's low byte, which must not complete the code.
    Check({
        {"reset code echoed", 7, WithCrc("01 06 01 09 A5 5A"), {Message(ResetDone)}},
        {"other bytes", 7, WithCrc("01 06 01 09 5A A5"), {}},
        {"exception response", 7, WithCrc("01 86 02"), {}},
        {"too short for position 5", 7, WithCrc("01 06 01 09 A5"), {}},
    });
}

TEST(Decoder, OtherKindsChangeNothing) {
    const Bytes echo = WithCrc("01 06 00 25 55 AA");
    Check({
        {"write echo", 0, echo, {}},
        {"scan running", -1, Raw("01 03 02 00 FA 38 07"), {}},
        {"unused kind 1", 1, Raw("01 03 02 00 FA 38 07"), {}},
        {"unknown kind", 99, Raw("01 03 02 00 FA 38 07"), {}},
    });
}

// A Modbus exception response carries no register values, whatever was asked: not even when more
// bytes follow its function code than the usual exception code.
TEST(Decoder, ExceptionResponsesDecodeNothing) {
    const Bytes exception = WithCrc("01 83 02");
    // Behind 0x83 stand the byte count and registers of EightValues, so if the high bit of the
    // function code were not tested, kind 6 would show eight temperatures.
    const Bytes longer = WithCrc("01 83 10 00 FA 00 FD FF DD F8 00 00 00 00 01 FF FF 01 00");
    for (int kind : {2, 6, 8, 9, 10, 15, 20, 28, 31, 39, 50, 51})
        Check({{"exception", kind, exception, {}}, {"longer exception", kind, longer, {}}});
    Check({{"exception carrying the reset code", 7, WithCrc("01 86 01 09 A5 5A"), {}}});
}

// Fields beyond the data bytes give no update: the CRC is never read as a value and no value of
// an earlier field is repeated.
TEST(Decoder, FieldsBeyondTheDataGiveNoUpdate) {
    // A decoder that ran on past the two data bytes would take the CRC 38 07 for CH2 and show
    // 1434.3.
    Check({
        {"one register for all temperatures", 6, Raw("01 03 02 00 FA 38 07"), {Text("CH1", "25")}},
        {"four offsets for eight", 39, WithCrc("01 03 08 00 01 00 02 00 03 00 04"),
         Texts("just", {"0.1", "0.2", "0.3", "0.4"})},
        {"two types for eight",
         28,
         WithCrc("01 03 04 00 06 00 07"),
         {Select("Array_type_CH1", 6), Select("Array_type_CH2", 7)}},
        {"one data byte for a temperature", 2, WithCrc("01 03 01 05"), {}},
        {"one data byte for a baud code", 10, WithCrc("01 03 01 05"), {}},
        {"one data byte for the station address", 9, WithCrc("01 03 01 05"), {}},
    });
}

TEST(AcceptResponse, NeedsThreeBytesAndTheRightCrc) {
    const Bytes answer = Raw("01 03 02 00 FA 38 07");
    // The CRC run over the first answer with its own CRC ends at 0 and not at the starting value
    // FF FF, so the CRC of the second does not fit the joined bytes.
    Bytes twice = answer;
    twice.insert(twice.end(), answer.begin(), answer.end());
    Bytes strayFirst = answer;
    strayFirst.insert(strayFirst.begin(), 0x00);
    const struct {
        std::string what;
        Bytes frame;
        bool accepted;
    } cases[] = {
        {"answer", answer, true},
        {"CRC swapped", Raw("01 03 02 00 FA 07 38"), false},
        {"three bytes", Raw("01 7E 80"), true},
        {"two bytes", Raw("7E 80"), false},
        {"nothing", {}, false},
        {"two answers joined", twice, false},
        {"stray byte first", strayFirst, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AcceptResponse(c.frame), c.accepted);
    }
}

TEST(ValueText, TenthsAndTemperatures) {
    // Minus 5 tenths divides to 0, which has no sign, so the minus must come from the value
    // itself. INT_MIN has no positive counterpart in int, so its sign cannot be dropped by plain
    // negation.
    const struct {
        int v;
        std::string tenths;
        std::string temperature;
    } cases[] = {
        {250, "25", "25"},        {253, "25.3", "25.3"},       {-35, "-3.5", "-3.5"},
        {5, "0.5", "0.5"},        {-5, "-0.5", "-0.5"},        {0, "0", "0"},
        {-10, "-1", "-1"},        {32767, "3276.7", "3276.7"}, {-32768, "-3276.8", "-3276.8"},
        {-2048, "-204.8", Error}, {-2047, "-204.7", "-204.7"}, {INT_MIN, "-214748364.8", "-214748364.8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(TenthsText(c.v, "."), c.tenths);
        EXPECT_EQ(TemperatureText(c.v, "."), c.temperature);
    }
}

TEST(ValueText, SignedRegisterValue) {
    const struct {
        std::uint8_t high, low;
        std::int16_t value;
    } cases[] = {
        {0x00, 0xFA, 250}, {0xFF, 0xFF, -1}, {0x80, 0x00, -32768}, {0x7F, 0xFF, 32767}, {0xF8, 0x00, -2048},
    };
    // The bytes are printed as int because a uint8_t would be streamed as a character.
    for (const auto& c : cases)
        EXPECT_EQ(byte_to_Integer(c.high, c.low), c.value) << int(c.high) << " " << int(c.low);
}

} // namespace
} // namespace mv61q
