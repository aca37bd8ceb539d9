// Control lines change the thermocouples of every module, or of the one named, while the simulator runs.

#include "control.h"
#include "options.h"
#include "sim_test_util.h"

#include <gtest/gtest.h>

namespace mv61q::sim {
namespace {

using namespace std::chrono_literals;

constexpr SimTime T0{1'000'000'000};

// Stations 1 and 5, no wander, no noise, true temperatures taken at once.
Engine TwoStations() {
    Options options;
    options.module = test::SteadySetup();
    options.module.thermal.timeConstant = 0s;
    options.stations = {1, 5};
    return Engine(ModuleSetups(options, 1), {}, T0);
}

// Channels count from 1. The register holds signed tenths of a degree in 16 unsigned bits, so the
// cast must come before the division: -204.8 is stored as 63488 and would otherwise read as
// 6348.8.
double Reading(Engine& engine, std::size_t module, int channel, SimTime at) {
    return static_cast<std::int16_t>(*engine.modules()[module].Read(
               static_cast<std::uint16_t>(reg::Temperature1 + channel - 1), at)) /
           10.0;
}

TEST(Control, LinesChangeTheThermocouples) {
    // Untouched channels show the starting values: station 5 reads ten degrees above station 1,
    // for example 35.0 against 25.0 on channel 1. A line without a station changes both modules,
    // while "station 5 true 1 60" leaves station 1 at 25.0. A bias adds to the reading, so 60.0
    // and 70.0 become 60.7 and 70.7.
    const struct {
        const char* line;
        int channel;
        double station1;
        double station5;
    } cases[] = {
        {"true 3 100.5", 3, 100.5, 100.5},
        {"hot all -20", 7, -20.0, -20.0},
        {"station 5 true 1 60", 1, 25.0, 60.0},
        {"  bias 2 0.7  ", 2, 60.7, 70.7},
        {"station 1 open 4 on", 4, -204.8, 160.0},
        {"reversed 5 on", 5, 25.0 - 175.0, 25.0 - 185.0},
        {"stuck 6 on", 6, 250.0, 260.0},
    };
    for (const auto& c : cases) {
        // A new engine for each line keeps one change from showing up in the next case.
        Engine engine = TwoStations();
        const ControlResult result = ApplyControl(c.line, engine, T0);
        EXPECT_TRUE(result.done) << c.line << ": " << result.message;
        EXPECT_DOUBLE_EQ(Reading(engine, 0, c.channel, T0 + 1ms), c.station1) << c.line;
        EXPECT_DOUBLE_EQ(Reading(engine, 1, c.channel, T0 + 1ms), c.station5) << c.line;
    }
}

TEST(Control, ARampMovesEveryTrueTemperature) {
    Engine engine = TwoStations();
    EXPECT_TRUE(ApplyControl("ramp 6", engine, T0).done);
    // Six degrees per minute for 60 s lift 25.0 to 31.0, and channel 2 of station 5 from 70.0 to
    // 76.0.
    EXPECT_DOUBLE_EQ(Reading(engine, 0, 1, T0 + 60s), 31.0);
    EXPECT_DOUBLE_EQ(Reading(engine, 1, 2, T0 + 60s), 76.0);
    EXPECT_TRUE(ApplyControl("ramp 0", engine, T0 + 60s).done);
    // A rate of 0 stops the movement but keeps the temperature reached, so nothing falls back to
    // 25.0.
    EXPECT_DOUBLE_EQ(Reading(engine, 0, 1, T0 + 1h), 31.0);
}

TEST(Control, BadLinesChangeNothingAndSayWhy) {
    const struct {
        const char* line;
        const char* mentions;
    } cases[] = {
        {"frobnicate 1 2", "no command"},
        {"true 9 100", "true CH|all DEG"},
        {"true 1", "true CH|all DEG"},
        {"true 1 hot", "true CH|all DEG"},
        {"noise 1 -1", "noise CH|all DEG"},
        {"stuck 1 maybe", "on|off"},
        {"ramp", "ramp DEG_PER_MIN"},
        {"station 7 true 1 5", "no module at station 7"},
        {"station 5", "a command must follow"},
    };
    // One engine takes all the bad lines in turn, so the reading at the end would show a change by
    // an earlier one, such as "true 1 hot" setting channel 1 before its value was refused.
    Engine engine = TwoStations();
    for (const auto& c : cases) {
        const ControlResult result = ApplyControl(c.line, engine, T0);
        EXPECT_FALSE(result.done) << c.line;
        EXPECT_NE(result.message.find(c.mentions), std::string::npos) << c.line << ": " << result.message;
    }
    EXPECT_DOUBLE_EQ(Reading(engine, 0, 1, T0 + 1s), 25.0);
}

TEST(ControlLines, CutsInputIntoLinesHoweverItArrives) {
    // One byte over the limit, and all blanks: if the cutter started a new line at the limit, the
    // tail "open 3 on" would pass for a command of its own.
    const std::string longLine(ControlLines::MaxLineBytes + 1, ' ');
    const std::string longest(ControlLines::MaxLineBytes, 'x');
    const std::string dropped = "<dropped>";
    const struct {
        const char* what;
        std::string input;
        std::vector<std::string> lines; // "<dropped>" for a line too long
    } cases[] = {
        {"lines and a last one without a break",
         "true 1 5\r\nramp 0\nhot 2 3",
         {"true 1 5", "ramp 0", "hot 2 3"}},
        {"a line too long, whose tail would open a channel",
         longLine + "open 3 on\nramp 0\n",
         {dropped, "ramp 0"}},
        {"a line too long at the end of input", "ramp 0\n" + longLine + "open 3 on", {"ramp 0", dropped}},
        {"the longest line, with CR LF", longest + "\r\n", {longest}},
        {"one byte more than the longest", longest + "x\n", {dropped}},
        {"blank lines are lines", "\n\nramp 0\n", {"", "", "ramp 0"}},
    };
    for (const auto& c : cases) {
        // Single bytes put a cut at each possible place, also between CR and LF; the last size
        // hands over the whole input at once.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{1024}, c.input.size()}) {
            ControlLines cutter;
            std::vector<std::string> lines;
            const auto take = [&](const ControlLines::Line& line) {
                // A line that is too long must arrive without text, so that no part of it can be
                // carried out.
                EXPECT_TRUE(line.text.empty() || !line.tooLong);
                lines.push_back(line.tooLong ? dropped : line.text);
            };
            for (std::size_t at = 0; at < c.input.size(); at += piece) {
                for (const auto& line : cutter.Add(std::string_view(c.input).substr(at, piece)))
                    take(line);
            }
            // Finish yields a last line that had no line break. After input that ends in a break
            // it must yield nothing, or the blank lines case would get a fourth line.
            if (const auto last = cutter.Finish())
                take(*last);
            EXPECT_EQ(lines, c.lines) << c.what << ", in pieces of " << piece;
        }
    }
}

} // namespace
} // namespace mv61q::sim
