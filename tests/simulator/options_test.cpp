// The command line: values land where they belong, and every bad value is refused by name.

#include "module.h"
#include "options.h"

#include <gtest/gtest.h>

#include <set>

namespace mv61q::sim {
namespace {

using namespace std::chrono_literals;

TEST(Options, ValuesLandInTheirFields) {
    // The list mixes both spellings, a value as the next argument and a value after an equals
    // sign, and switches without a value stand between them, so a parser that takes one argument
    // too many or too few puts later values in the wrong fields.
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
                                      "--silent-after-writes",
                                      "3",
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
    // An empty optional means refusal. The assertion ends the test here, before the dereference
    // below, and prints the reason.
    ASSERT_TRUE(parsed.options) << parsed.error;
    const Options& o = *parsed.options;
    EXPECT_EQ(o.pin, 5);
    EXPECT_EQ(o.link, "/tmp/com5");
    EXPECT_EQ(o.module.address, 12);
    EXPECT_EQ(o.module.line, (LineCodes{6, 2, 2}));
    EXPECT_EQ(o.module.id, 65535);
    const auto& channels = o.module.thermal.channels;
    // Channels count from 1 on the command line and from 0 in the array: 3 and 8 land at indexes 2
    // and 7. Giving --open-channel twice adds up; the second does not replace the first.
    EXPECT_TRUE(channels[2].open && channels[7].open && !channels[0].open);
    // The value after the inner equals sign may be negative, and its minus sign must not be taken
    // for the start of another option.
    EXPECT_DOUBLE_EQ(channels[1].startC, -12.5);
    EXPECT_TRUE(o.steady && o.module.powerUpAtStart);
    EXPECT_EQ(o.seed, 42u);
    // The option counts in milliseconds: 10000 is 10 s.
    EXPECT_EQ(o.module.resetWindow, 10s);
    EXPECT_TRUE(o.faults.pace && o.faults.badCrc && o.faults.noiseOnMismatch && o.exitWithParent);
    EXPECT_EQ(o.faults.turnaround, 3ms);
    EXPECT_EQ(o.faults.dropEvery, 4);
    EXPECT_EQ(o.faults.silentAfterWrites, 3);
    EXPECT_EQ(o.faults.splitBytes, 3u);
    EXPECT_EQ(o.faults.splitGap, 20ms);
    EXPECT_EQ(o.faults.delay, 500ms);
    EXPECT_EQ(o.faults.strayBytes, 2u);
    // 0 is a legal value here, whereas --exception refuses it.
    EXPECT_EQ(o.faults.answerAs, 0);
    EXPECT_EQ(o.faults.exceptionCode, 4);
}

TEST(Options, DefaultsAreTheFactoryModule) {
    const auto parsed = ParseOptions({});
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(parsed.options->module.address, 1);
    EXPECT_EQ(parsed.options->module.line, DefaultLine);
    // These three stay unset and do not get a default number: without --id, for instance, the ID
    // is drawn at random when the module is set up, and a stored 0 would look like a chosen ID.
    EXPECT_FALSE(parsed.options->pin || parsed.options->seed || parsed.options->module.id);
    // A request for help is a successful parse with a flag set, so the caller has to look at the
    // flag before it uses the rest.
    EXPECT_TRUE(ParseOptions({"-h"}).options->help);
}

TEST(Options, BadCommandLinesAreRefusedByName) {
    // Each row breaks one rule, and its second field is text that the error must contain: the
    // option's name, or the permitted range where that helps more. Numbers sit just outside their
    // ranges, such as 0 and 248 for 1..247. Others check that the whole text is a number: "5x" has
    // a valid start, and "nan" is something the usual floating-point parsers accept.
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
        {{"--true", "9=100"}, "--true"},
        {{"--true", "1=2000"}, "--true"},
        {{"--noise", "-1"}, "--noise"},
        {{"--noise", "1=x"}, "--noise"},
        {{"--time-constant", "x"}, "--time-constant"},
        {{"--ramp", "5000"}, "--ramp"},
        {{"--stuck", "0"}, "--stuck"},
        {{"--reversed", "none"}, "--reversed"},
        {{"--bias", "1"}, "--bias"},
        {{"--split", "0"}, "--split"},
        {{"--answer-as", "256"}, "--answer-as"},
        {{"--exception", "0"}, "--exception"},
        {{"--steady=yes"}, "takes no value"},
        {{"--link="}, "--link"},
        {{"--device", "/dev/ttyUSB0", "--noise-on-mismatch"}, "pseudo-terminal"},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseOptions(c.args);
        // The label takes the first argument, so a row needs at least one; an empty list would
        // make front() undefined.
        EXPECT_FALSE(parsed.options) << c.args.front();
        EXPECT_NE(parsed.error.find(c.mentions), std::string::npos) << parsed.error;
    }
}

TEST(Options, HelpNamesEveryOption) {
    const std::string help = HelpText();
    // The names come from the parser's own list, so an option added there without a line in the
    // help text fails here.
    for (const std::string& name : OptionNames())
        EXPECT_NE(help.find(name), std::string::npos) << name;
}

TEST(Options, TheThermocouples) {
    // A value without a channel, or with "all", goes to the eight channels, and a later one for a
    // single channel overrides it: --noise 0.2 sets them all, then --noise 2=1 changes channel 2
    // alone. The order on the line therefore matters for --noise.
    const auto parsed = ParseOptions({"--true", "3=100", "--time-constant", "2.5", "--ramp", "-1.5", "--bias",
                                      "all=0.5", "--noise", "0.2", "--noise", "2=1", "--wander", "0.5", "--stuck",
                                      "4", "--reversed", "5", "--open-channel", "all", "--control", "--hot", "all=30"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    const ThermalSetup& t = parsed.options->module.thermal;
    // The true temperature is optional per channel: channel 3 has one, and channel 2 must remain
    // without, which is not the same as a true temperature of 0.
    EXPECT_EQ(t.channels[2].trueC, 100.0);
    EXPECT_FALSE(t.channels[1].trueC);
    // Given in seconds, with a fraction allowed, and kept in milliseconds: 2.5 becomes 2500.
    EXPECT_EQ(t.timeConstant, 2500ms);
    EXPECT_DOUBLE_EQ(t.rampCPerMinute, -1.5);
    EXPECT_DOUBLE_EQ(t.wanderC, 0.5);
    // Indexes are one below the channel numbers, so the noise of channel 2 shows at i = 1, the
    // stuck channel 4 at i = 3 and the reversed channel 5 at i = 4.
    for (std::size_t i = 0; i < reg::Channels; ++i) {
        EXPECT_DOUBLE_EQ(t.channels[i].biasC, 0.5);
        EXPECT_DOUBLE_EQ(t.channels[i].noiseC, i == 1 ? 1.0 : 0.2);
        EXPECT_DOUBLE_EQ(t.channels[i].startC, 30.0);
        EXPECT_EQ(t.channels[i].stuck, i == 3);
        EXPECT_EQ(t.channels[i].reversed, i == 4);
        EXPECT_TRUE(t.channels[i].open);
    }
    EXPECT_TRUE(parsed.options->control);
}

// --steady takes away the randomness that no option asks for, wherever it stands on the line.
TEST(Options, SteadyLeavesWhatIsAskedFor) {
    // The rows put --steady before and after the other options. With "--noise 3=0.4 --steady"
    // channel 3 keeps 0.4 while channel 1 drops to 0, so the parser has to remember which channels
    // were set by hand; comparing with the default would not do, since somebody may ask for
    // exactly that value.
    const struct {
        std::vector<std::string> args;
        double wander;
        double noise1;
        double noise3;
    } cases[] = {
        {{"--steady"}, 0.0, 0.0, 0.0},
        {{}, 3.0, DefaultNoiseC, DefaultNoiseC},
        {{"--noise", "3=0.4", "--steady"}, 0.0, 0.0, 0.4},
        {{"--steady", "--noise", "0.3"}, 0.0, 0.3, 0.3},
        {{"--wander", "1", "--steady"}, 1.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseOptions(c.args);
        ASSERT_TRUE(parsed.options) << parsed.error;
        const ThermalSetup& t = parsed.options->module.thermal;
        EXPECT_DOUBLE_EQ(t.wanderC, c.wander);
        EXPECT_DOUBLE_EQ(t.channels[0].noiseC, c.noise1);
        EXPECT_DOUBLE_EQ(t.channels[2].noiseC, c.noise3);
    }
}

TEST(Options, StationListsAndRanges) {
    // Ranges include both ends, so 9-12 gives four stations, and the order of the list is kept:
    // 247,1 is not sorted. A station named twice is refused even when one mention hides in a
    // range, as in 1-3,2, because two modules with one address would answer together.
    const struct {
        const char* text;
        std::vector<std::uint16_t> stations; // empty: refused
    } cases[] = {
        {"1,5,9-12", {1, 5, 9, 10, 11, 12}},
        {"7", {7}},
        {"247,1", {247, 1}},
        {"3-3", {3}},
        {"12-10", {}},
        {"1,1", {}},
        {"1-3,2", {}},
        {"0", {}},
        {"248", {}},
        {"1,,2", {}},
        {"1,", {}},
        {"1-", {}},
        {"a", {}},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseOptions({"--stations", c.text});
        if (c.stations.empty()) {
            EXPECT_FALSE(parsed.options) << c.text;
            // The message must name the option as well, so that the user sees which argument was
            // wrong.
            EXPECT_NE(parsed.error.find("--stations"), std::string::npos) << parsed.error;
        } else {
            ASSERT_TRUE(parsed.options) << c.text << ": " << parsed.error;
            EXPECT_EQ(parsed.options->stations, c.stations) << c.text;
        }
    }
}

TEST(Options, ChoicesThatExcludeEachOther) {
    // The first rows are valid options that clash: two ways to name the stations, two network
    // modes, or a network port together with something that belongs to a serial line. The last row
    // is a plain range check, 65536 being one above the highest TCP port.
    const struct {
        std::vector<std::string> args;
        const char* mentions;
    } cases[] = {
        {{"--address", "3", "--stations", "1,2"}, "choose one"},
        {{"--tcp", "0", "--modbus-tcp", "0"}, "choose one"},
        {{"--tcp", "0", "--pin", "3"}, "serial line"},
        {{"--modbus-tcp", "0", "--device", "/dev/ttyUSB0"}, "serial line"},
        {{"--tcp", "0", "--noise-on-mismatch"}, "pseudo-terminal"},
        {{"--tcp", "65536"}, "--tcp"},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseOptions(c.args);
        EXPECT_FALSE(parsed.options) << c.args.front();
        EXPECT_NE(parsed.error.find(c.mentions), std::string::npos) << parsed.error;
    }
}

TEST(Options, EachStationIsAModuleOfItsOwn) {
    const auto parsed = ParseOptions({"--stations", "1,5,9", "--id", "65535", "--hot", "2=100", "--open-channel", "3"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    // One setup per station, in the order of the list. The second argument is the base seed.
    const auto setups = ModuleSetups(*parsed.options, 7);
    ASSERT_EQ(setups.size(), 3u);
    // The ID is a 16-bit number, so counting on from 65535 wraps round: 65535, then 0, then 1.
    const std::uint16_t ids[] = {65535, 0, 1};
    for (std::size_t n = 0; n < setups.size(); ++n) {
        EXPECT_EQ(setups[n].address, parsed.options->stations[n]);
        EXPECT_EQ(setups[n].id, ids[n]) << "the IDs count on from --id";
        const auto& channels = setups[n].thermal.channels;
        // Each further module starts 10 degrees warmer, so a reading tells which station answered:
        // 25, 35 and 45 degrees. The shift also applies to a value given with --hot, which makes
        // channel 2 start at 100, 110 and 120.
        EXPECT_DOUBLE_EQ(channels[0].startC, 25.0 + 10.0 * static_cast<double>(n));
        EXPECT_DOUBLE_EQ(channels[1].startC, 100.0 + 10.0 * static_cast<double>(n));
        EXPECT_TRUE(channels[2].open) << "--open-channel applies to every module";
    }
    // With equal seeds the modules would draw the same random numbers and drift in step.
    EXPECT_NE(setups[0].seed, setups[1].seed);
    const auto single = ModuleSetups(*ParseOptions({"--address", "12"}).options, 7);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].address, 12);
    EXPECT_FALSE(single[0].id) << "random when not given";
}

TEST(Options, RandomIdsAreUniqueOnTheBus) {
    const auto parsed = ParseOptions({"--stations", "1-247"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    // Independent draws from 65536 values would repeat an ID among 247 modules for roughly a third
    // of the seeds (247 * 246 / 2 / 65536 is about 0.46 expected pairs), so fifty seeds leave a
    // missing check for duplicates hardly a chance to go unnoticed.
    for (std::uint32_t seed = 0; seed < 50; ++seed) {
        std::set<std::uint16_t> ids;
        for (const ModuleSetup& setup : ModuleSetups(*parsed.options, seed)) {
            // The ID is read from the finished module and not from the setup, so the test covers
            // what a master would see.
            Module module(setup, SimTime{0});
            EXPECT_TRUE(ids.insert(module.Id()).second)
                << "seed " << seed << ": ID " << module.Id() << " twice";
        }
    }
}

} // namespace
} // namespace mv61q::sim
