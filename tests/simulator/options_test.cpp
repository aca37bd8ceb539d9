// The command line: values land where they belong, and every bad value is refused by name.

#include "options.h"

#include <gtest/gtest.h>

namespace mv61q::sim {
namespace {

using namespace std::chrono_literals;

TEST(Options, ValuesLandInTheirFields) {
    const auto parsed = ParseOptions({"--pin",
                                      "5",
                                      "--link=/tmp/com5",
                                      "--address",
                                      "12",
                                      "--baud-code",
                                      "6",
                                      "--parity=2",
                                      "--stop-bits",
                                      "2",
                                      "--id",
                                      "65535",
                                      "--open-channel",
                                      "3",
                                      "--open-channel",
                                      "8",
                                      "--hot",
                                      "2=-12.5",
                                      "--steady",
                                      "--seed",
                                      "42",
                                      "--power-up-at-start",
                                      "--reset-window",
                                      "10000",
                                      "--pace",
                                      "--turnaround",
                                      "3",
                                      "--drop-every",
                                      "4",
                                      "--bad-crc",
                                      "--split",
                                      "3",
                                      "--split-gap",
                                      "20",
                                      "--delay",
                                      "500",
                                      "--stray",
                                      "2",
                                      "--answer-as",
                                      "0",
                                      "--exception",
                                      "4",
                                      "--noise-on-mismatch",
                                      "--exit-with-parent"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    const Options& o = *parsed.options;
    EXPECT_EQ(o.pin, 5);
    EXPECT_EQ(o.link, "/tmp/com5");
    EXPECT_EQ(o.module.address, 12);
    EXPECT_EQ(o.module.line, (LineCodes{6, 2, 2}));
    EXPECT_EQ(o.module.id, 65535);
    EXPECT_TRUE(o.module.open[2] && o.module.open[7] && !o.module.open[0]);
    EXPECT_DOUBLE_EQ(o.module.hotJunctionC[1], -12.5);
    EXPECT_TRUE(o.module.steady && o.module.powerUpAtStart);
    EXPECT_EQ(o.seed, 42u);
    EXPECT_EQ(o.module.resetWindow, 10s);
    EXPECT_TRUE(o.faults.pace && o.faults.badCrc && o.faults.noiseOnMismatch && o.exitWithParent);
    EXPECT_EQ(o.faults.turnaround, 3ms);
    EXPECT_EQ(o.faults.dropEvery, 4);
    EXPECT_EQ(o.faults.splitBytes, 3u);
    EXPECT_EQ(o.faults.splitGap, 20ms);
    EXPECT_EQ(o.faults.delay, 500ms);
    EXPECT_EQ(o.faults.strayBytes, 2u);
    EXPECT_EQ(o.faults.answerAs, 0);
    EXPECT_EQ(o.faults.exceptionCode, 4);
}

TEST(Options, DefaultsAreTheFactoryModule) {
    const auto parsed = ParseOptions({});
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(parsed.options->module.address, 1);
    EXPECT_EQ(parsed.options->module.line, DefaultLine);
    EXPECT_FALSE(parsed.options->pin || parsed.options->seed || parsed.options->module.id);
    EXPECT_TRUE(ParseOptions({"-h"}).options->help);
}

TEST(Options, BadCommandLinesAreRefusedByName) {
    const struct {
        std::vector<std::string> args;
        const char* mentions;
    } cases[] = {
        {{"--frobnicate"}, "--frobnicate"},
        {{"--pin"}, "--pin needs a value"},
        {{"--pin", "0"}, "--pin"},
        {{"--pin", "101"}, "--pin"},
        {{"--pin", "5x"}, "--pin"},
        {{"--pin", ""}, "--pin"},
        {{"--address", "0"}, "1..247"},
        {{"--address", "248"}, "1..247"},
        {{"--baud-code", "1"}, "2..11"},
        {{"--baud-code", "12"}, "2..11"},
        {{"--parity", "3"}, "--parity"},
        {{"--stop-bits", "-1"}, "--stop-bits"},
        {{"--id", "65536"}, "--id"},
        {{"--open-channel", "9"}, "--open-channel"},
        {{"--hot", "9=20"}, "--hot"},
        {{"--hot", "1"}, "--hot"},
        {{"--hot", "1=hot"}, "--hot"},
        {{"--hot", "1=nan"}, "--hot"},
        {{"--split", "0"}, "--split"},
        {{"--answer-as", "256"}, "--answer-as"},
        {{"--exception", "0"}, "--exception"},
        {{"--steady=yes"}, "takes no value"},
        {{"--link="}, "--link"},
        {{"--device", "/dev/ttyUSB0", "--noise-on-mismatch"}, "pseudo-terminal"},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseOptions(c.args);
        EXPECT_FALSE(parsed.options) << c.args.front();
        EXPECT_NE(parsed.error.find(c.mentions), std::string::npos) << parsed.error;
    }
}

TEST(Options, HelpNamesEveryOption) {
    const std::string help = HelpText();
    for (const char* name : {"--pin",
                             "--link",
                             "--device",
                             "--exit-with-parent",
                             "--address",
                             "--baud-code",
                             "--parity",
                             "--stop-bits",
                             "--id",
                             "--open-channel",
                             "--hot",
                             "--steady",
                             "--seed",
                             "--power-up-at-start",
                             "--reset-window",
                             "--restart-time",
                             "--pace",
                             "--turnaround",
                             "--drop-every",
                             "--bad-crc",
                             "--split",
                             "--split-gap",
                             "--delay",
                             "--stray",
                             "--answer-as",
                             "--exception",
                             "--noise-on-mismatch",
                             "--help"})
        EXPECT_NE(help.find(name), std::string::npos) << name;
}

} // namespace
} // namespace mv61q::sim
