/*
 * Checks the tables that translate serial settings between text, plain values and library codes,
 * and the lookups in both directions. The tables are static and shared by all tests in the
 * process, so each test calls InitCodeTables first and none depends on running after another. Only
 * the first call fills them, so a test that alters an entry must put it back.
 */
#include "global_tables.h"

#include <gtest/gtest.h>

namespace mv61q {
namespace {

struct RateCase {
    std::int32_t rate;
    std::int32_t code;
};

class BaudToCodeTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(BaudToCodeTest, FindsTheCodeOrMinusOne) {
    Global::InitCodeTables();
    EXPECT_EQ(Global::BaudToCode(GetParam().rate), GetParam().code);
}

// Code 0 is valid (rate 50), so a missing rate is reported as -1. 96000 must not be taken for
// 9600.
INSTANTIATE_TEST_SUITE_P(Rates, BaudToCodeTest,
                         ::testing::Values(RateCase{9600, 12}, RateCase{50, 0}, RateCase{921600, 19},
                                           RateCase{134, 3}, RateCase{7200, 11}, RateCase{43000, -1},
                                           RateCase{56000, -1}, RateCase{0, -1}, RateCase{-1, -1},
                                           RateCase{96000, -1}));

TEST(CodeTables, HoldTheLibraryCodes) {
    Global::InitCodeTables();
    ASSERT_TRUE(Global::TablesReady);
    // Each code equals its position, and each text, read as a number, must lead back to it.
    for (int i = 0; i < Global::BaudCount; ++i) {
        EXPECT_EQ(Global::BaudCode[i], i);
        EXPECT_EQ(Global::BaudToCode(std::stoi(Global::BaudText[i])), i) << Global::BaudText[i];
    }
    EXPECT_EQ(Global::ParityText, (std::array<std::string, 5>{"None", "Even", "Odd", "Mark", "Space"}));
    EXPECT_EQ(Global::ParityCode, (std::array<std::int16_t, 5>{0, 24, 8, 40, 56}));
    EXPECT_EQ(Global::DataBitText, (std::array<std::string, 4>{"5", "6", "7", "8"}));
    EXPECT_EQ(Global::DataBitCode, (std::array<std::int16_t, 4>{0, 1, 2, 3}));
    EXPECT_EQ(Global::StopBitText, (std::array<std::string, 2>{"1", "2"}));
    EXPECT_EQ(Global::StopBitCode, (std::array<std::int16_t, 2>{0, 4}));
    // Odd parity, 8 data bits, 2 stop bits.
    EXPECT_EQ(Global::ParityCode[2] | Global::DataBitCode[3] | Global::StopBitCode[1], 15);
}

TEST(CodeTables, SecondInitChangesNothing) {
    Global::InitCodeTables();
    Global::BaudText[0] = "marker"; // a second fill would overwrite it
    Global::InitCodeTables();
    EXPECT_EQ(Global::BaudText[0], "marker");
    EXPECT_TRUE(Global::TablesReady);
    // Restored by hand, since another InitCodeTables would leave the marker in place.
    Global::BaudText[0] = "50";
}

// Code 19 is the last one; 20 and -1 lie just outside the table at either end.
TEST(CodeTables, CodeToBaudIsTheInverse) {
    Global::InitCodeTables();
    EXPECT_EQ(Global::CodeToBaud(12), 9600);
    EXPECT_EQ(Global::CodeToBaud(19), 921600);
    EXPECT_EQ(Global::CodeToBaud(20), -1);
    EXPECT_EQ(Global::CodeToBaud(-1), -1);
}

} // namespace
} // namespace mv61q
