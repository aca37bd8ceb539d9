/*
 * Checks the helpers that turn hex text into bytes and back, compute and verify the Modbus CRC-16,
 * and complete a command text to a frame. The table tests run each row through one function under
 * a SCOPED_TRACE, so a failure shows its input. Refused text is expected as an empty optional, not
 * as partial bytes.
 */
#include "codec.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mv61q {
namespace {

// Gives a braced byte list a type, so that it can fill an optional in the tables and its commas
// stay inside parentheses within the EXPECT macros.
Bytes B(std::initializer_list<std::uint8_t> bytes) {
    return Bytes(bytes);
}

TEST(HexText, ConvertsCommandTextsAndRefusesBadPieces) {
    const struct {
        std::string text;
        std::optional<Bytes> bytes;
    } cases[] = {
        {" 03 00 28 00 01", B({0x03, 0x00, 0x28, 0x00, 0x01})}, // a fixed suffix with its leading blank
        {"03 02 5a 00 01", B({0x03, 0x02, 0x5A, 0x00, 0x01})},
        {"  01 03  ", B({0x01, 0x03})},
        {"Fb", B({0xFB})},
        {"fb", B({0xFB})},
        {"FB", B({0xFB})},
        {"5", B({0x05})},
        {"01  03", std::nullopt}, // two blanks make an empty piece
        {"", std::nullopt},       // one empty piece
        {"0G", std::nullopt},
        {"100", std::nullopt}, // above 255
        {"-1", std::nullopt},
        {"0x1", std::nullopt},
        {"01\t03", std::nullopt}, // only blanks separate and are trimmed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        EXPECT_EQ(GetByteArrForHexString(c.text, " "), c.bytes);
    }
}

TEST(HexText, PrintsTwoUpperCaseDigitsPerByte) {
    EXPECT_EQ(GetHEXString(B({0x0A})), "0A");
    EXPECT_EQ(GetHEXString({}), "");
    EXPECT_EQ(GetHEXString(B({0x01, 0x03, 0x02, 0x00, 0xFA, 0x38, 0x07})), "01 03 02 00 FA 38 07");
}

TEST(Crc, MatchesModbusCrc16) {
    const std::string check = "123456789";
    const Bytes ascii(check.begin(), check.end());
    const struct {
        Bytes data;
        int count;
        std::uint8_t crcL, crcH;
    } cases[] = {
        {ascii, 9, 0x37, 0x4B}, // the published check value 0x4B37
        {{}, 0, 0xFF, 0xFF},
        {ascii, -1, 0xFF, 0xFF},
        {B({0x01, 0x03, 0x00, 0x28, 0x00, 0x01}), 6, 0x04, 0x02},
        {B({0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x99}), 6, 0x04, 0x02}, // only the first count bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(GetHEXString(c.data) + " count " + std::to_string(c.count));
        // Both start at 0, so the rows that expect FF FF also prove that the bytes are written
        // when there is no data to run over.
        std::uint8_t crcL = 0;
        std::uint8_t crcH = 0;
        GetCRC(c.data, c.count, crcL, crcH);
        EXPECT_EQ(crcL, c.crcL);
        EXPECT_EQ(crcH, c.crcH);
    }
}

TEST(Crc, ChecksTheLastTwoOfTheFirstCountBytes) {
    const Bytes answer = B({0x01, 0x03, 0x02, 0x00, 0xFA, 0x38, 0x07});
    // With 0x55 appended, count 7 still ends at 38 07 and passes, while count 8 takes 07 55 for
    // the CRC of the first six bytes and fails.
    Bytes withTrailing = answer;
    withTrailing.push_back(0x55);
    const struct {
        Bytes data;
        int count;
        bool ok;
    } cases[] = {
        {answer, 7, true},
        {B({0x01, 0x03, 0x02, 0x00, 0xFA, 0x07, 0x38}), 7, false}, // CRC bytes swapped
        {withTrailing, 7, true},
        {withTrailing, 8, false},
        {answer, 8, false},               // count beyond the data
        {B({0x01, 0x7E, 0x80}), 3, true}, // three bytes: the CRC of the first byte alone
        {B({0xFF, 0xFF}), 2, false},      // two bytes are never a frame
        {{}, 0, false},
    };
    // The row FF FF with count 2 would match if the length were not tested, since the CRC of no
    // bytes is FF FF.
    for (const auto& c : cases) {
        SCOPED_TRACE(GetHEXString(c.data) + " count " + std::to_string(c.count));
        EXPECT_EQ(CheckCRC(c.data, c.count), c.ok);
    }
}

// The CRC of the first text is 0x0204, which goes out as 04 02.
TEST(Frame, CompletesCommandTextWithCrcLowByteFirst) {
    EXPECT_EQ(CompleteFrame("01 03 00 28 00 01"), B({0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x04, 0x02}));
    EXPECT_EQ(CompleteFrame("00 03 00 00 00 05"), B({0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0x18}));
    EXPECT_EQ(CompleteFrame("01 03 00 2G 00 01"), std::nullopt); // no partial frame
}

} // namespace
} // namespace mv61q
