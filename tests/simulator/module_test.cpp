// The module's behaviour over time: settings that wait for a restart, the restart's silence, the
// communication-reset window, and what types, offsets and open channels do to the readings.

#include "module.h"
#include "request_handler.h"
#include "sim_test_util.h"
#include "thermocouple.h"

#include <gtest/gtest.h>

#include <set>

namespace mv61q::sim {
namespace {

using namespace std::chrono_literals;
using test::Frame;
using test::SteadySetup;

// The tests hand the time in themselves, as T0 or T0 plus an offset, so a restart costs no waiting
// and edges such as 1999 ms against 2000 ms are exact.
constexpr SimTime T0{1'000'000'000};

// True when the module says anything at all: an exception such as 01 86 03 counts too, so this
// tells speech from silence, not success from refusal.
bool Answers(Module& module, const std::string& request, SimTime at, LineFit fit = LineFit::Match) {
    return HandleRequest(module, Frame(request), fit, at).answer.has_value();
}

// Silence becomes "(none)", which equals no hex string, so callers can compare without looking
// into an empty optional.
std::string Answer(Module& module, const std::string& request, SimTime at, LineFit fit = LineFit::Match) {
    const auto answer = HandleRequest(module, Frame(request), fit, at).answer;
    return answer ? GetHEXString(*answer) : "(none)";
}

TEST(ModuleRestart, NewAddressAndLineTakeEffectOnlyAfterRestart) {
    Module module(SteadySetup(), T0);
    EXPECT_TRUE(Answers(module, "01 06 00 1E 00 05", T0));
    EXPECT_TRUE(Answers(module, "01 06 00 1F 00 06", T0));
    EXPECT_TRUE(Answers(module, "01 06 00 22 00 02", T0));
    // The registers show the new values, the line still runs on the old ones.
    EXPECT_EQ(Answer(module, "01 03 00 1E 00 02", T0), GetHEXString(Frame("01 03 04 00 05 00 06")));
    // Address 5 is stored but not yet active, so this frame is still meant for somebody else.
    EXPECT_FALSE(Answers(module, "05 03 00 28 00 01", T0));
    EXPECT_EQ(module.ActiveLine(), DefaultLine);

    EXPECT_EQ(Answer(module, "01 06 00 25 55 AA", T0), GetHEXString(Frame("01 06 00 25 55 AA")));
    // In the order baud code, stop bits, parity: 6 from register 1F, 2 from register 22, and 0
    // because nothing wrote register 23.
    const LineCodes expected{6, 2, 0};
    EXPECT_EQ(module.ActiveLine(), expected);
    EXPECT_EQ(module.ActiveAddress(), 5);
    // The silence excludes its end: nothing at 900 ms, an answer at exactly 1000 ms, by then as
    // station 5 and no longer as station 1.
    EXPECT_FALSE(Answers(module, "05 03 00 28 00 01", T0 + 900ms)) << "silent while restarting";
    EXPECT_TRUE(Answers(module, "05 03 00 28 00 01", T0 + 1000ms));
    EXPECT_FALSE(Answers(module, "01 03 00 28 00 01", T0 + 1000ms));
}

TEST(ModuleRestart, CommunicationResetOnlyInsideTheWindowAfterPowerUp) {
    // The window is 2000 ms long without its end, so 1999 ms is honoured and 2000 ms is not.
    // Inside it the module's own line and the factory line both do; another line is refused even
    // at once.
    const struct {
        const char* name;
        bool poweredUpAtStart;
        SimTime after;
        LineFit fit;
        bool honoured;
    } cases[] = {
        {"at the module's line, at once", true, 0ms, LineFit::Match, true},
        {"at the factory line, at once", true, 0ms, LineFit::DefaultsOnly, true},
        {"at the factory line, just inside", true, 1999ms, LineFit::DefaultsOnly, true},
        {"at the factory line, window closed", true, 2000ms, LineFit::DefaultsOnly, false},
        {"at the module's line, window closed", true, 2500ms, LineFit::Match, false},
        {"at another line", true, 0ms, LineFit::Mismatch, false},
        {"running long before start", false, 0ms, LineFit::Match, false},
    };
    for (const auto& c : cases) {
        ModuleSetup setup = SteadySetup();
        setup.address = 9;
        setup.line = {6, 2, 2};
        setup.powerUpAtStart = c.poweredUpAtStart;
        Module module(setup, T0);
        // The request goes to address 0, and the answer carries 09, the address from before the
        // reset, although the active address has already changed when the call returns.
        const std::string answer = Answer(module, "00 06 01 09 A5 5A", T0 + c.after, c.fit);
        if (c.honoured) {
            EXPECT_EQ(answer, GetHEXString(Frame("09 06 01 09 A5 5A"))) << c.name;
            EXPECT_EQ(module.ActiveAddress(), DefaultStation) << c.name;
            EXPECT_EQ(module.ActiveLine(), DefaultLine) << c.name;
            EXPECT_EQ(module.StoredLine(), DefaultLine) << c.name;
        } else {
            // A refusal may be an exception or silence, depending on the line, so this only rules
            // out the echo that means success.
            EXPECT_NE(answer, GetHEXString(Frame("09 06 01 09 A5 5A"))) << c.name;
            EXPECT_EQ(module.ActiveAddress(), 9) << c.name;
            EXPECT_EQ(module.StoredLine(), setup.line) << c.name;
        }
    }
}

TEST(ModuleRestart, RestartOpensTheResetWindowAfterItsSilence) {
    Module module(SteadySetup(), T0);
    EXPECT_FALSE(module.InResetWindow(T0));
    module.Restart(T0);
    EXPECT_TRUE(module.IsSilent(T0 + 999ms));
    EXPECT_FALSE(Answers(module, "01 06 01 09 A5 5A", T0 + 999ms));
    EXPECT_TRUE(Answers(module, "01 06 01 09 A5 5A", T0 + 1500ms));
}

TEST(Thermocouple, TypeAndOffsetChangeTheReading) {
    const struct {
        double hotC;
        double coldC;
        std::uint16_t wired;
        std::uint16_t configured;
        std::int16_t expectedTenths;
        bool reversed = false;
    } cases[] = {
        {100.0, 25.0, 0, 0, 1000},              // as wired: the hot junction
        {25.0, 25.0, 0, 7, 250},                // no difference, no voltage: every type reads the same
        {100.0, 25.0, 0, 1, 819},               // K read as J: 25 + 75 * 41 / 54
        {100.0, 25.0, 0, 3, 3868},              // K read as S: 25 + 75 * 41 / 8.5
        {1300.0, 25.0, 0, 4, TemperatureError}, // beyond the range of type T
        {-300.0, 25.0, 0, 0, TemperatureError},
        {100.0, 25.0, 0, 8, TemperatureError}, // not a type
        {100.0, 25.0, 0, 0, -500, true},       // reversed: as far below the cold junction as above
        {350.0, 25.0, 0, 0, TemperatureError, true}, // reversed below the range of type K
    };
    // The wired type and the difference of the junctions give the voltage, the configured type
    // turns it back into degrees, and the cold junction is added. K read as J: 75 * 41 / 54 =
    // 56.9, plus 25 is 81.9, so 819 tenths. Reversed wires flip the sign: 25 - 75 = -50, so -500.
    for (const auto& c : cases)
        EXPECT_EQ(ThermocoupleTenths(c.hotC, c.coldC, c.wired, c.configured, c.reversed), c.expectedTenths)
            << c.hotC << " wired " << c.wired << " as " << c.configured;

    // Offsets are in tenths. The sum is clamped to 16 bits: 32760 + 100 would wrap to a negative
    // reading, so it stops at 32767.
    EXPECT_EQ(ApplyOffset(1000, -10), 990);
    EXPECT_EQ(ApplyOffset(TemperatureError, 5), TemperatureError);
    EXPECT_EQ(ApplyOffset(32760, 100), 32767);
    EXPECT_EQ(ApplyOffset(-32760, -100), -32768);
}

TEST(ModuleReadings, RegistersFollowTypeOffsetAndOpenChannel) {
    Module module(SteadySetup(), T0);
    Answers(module, "01 06 02 59 00 01", T0); // channel 2 (60 degrees) as J
    Answers(module, "01 06 01 F5 FF F6", T0); // channel 2 offset -1.0
    Answers(module, "01 06 01 FB 00 7F", T0); // channel 8 is open: its offset does not matter
    // Channel 2: 25 + 35 * 41 / 54 = 51.6, less 1.0 is 50.6; channel 8 stays the error value.
    EXPECT_EQ(Answer(module, "01 03 00 29 00 01", T0), GetHEXString(Frame("01 03 02 01 FA")));
    // The error value is -2048, F8 00 in the register. With the offset of 127 added it would read
    // F8 7F and pass for a temperature.
    EXPECT_EQ(Answer(module, "01 03 00 2F 00 01", T0), GetHEXString(Frame("01 03 02 F8 00")));
}

TEST(ModuleReadings, DriftStaysNearTheSetTemperaturesAndMoves) {
    // The plain setup, unlike the steady one, lets temperatures wander; the fixed seed repeats the
    // same walk in each run.
    ModuleSetup setup;
    setup.seed = 7;
    Module module(setup, T0);
    std::set<std::uint16_t> seen;
    for (int second = 0; second < 600; second += 5) {
        const SimTime at = T0 + std::chrono::seconds{second};
        // Registers are unsigned, so the cast restores the sign: -0.5 degrees would otherwise
        // compare as 65531.
        const auto channel1 = static_cast<std::int16_t>(*module.Read(reg::Temperature1, at));
        const auto own = static_cast<std::int16_t>(*module.Read(reg::ModuleTemperature, at));
        EXPECT_NEAR(channel1, 250, 35) << "second " << second;
        EXPECT_NEAR(own, 250, 11) << "second " << second;
        seen.insert(static_cast<std::uint16_t>(channel1));
    }
    EXPECT_GT(seen.size(), 5u) << "the reading should move";
}

} // namespace
} // namespace mv61q::sim
