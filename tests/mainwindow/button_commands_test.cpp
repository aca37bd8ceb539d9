// The window's device buttons as data: the request each button builds from the window's inputs, the
// controls it puts into their waiting state, and the messages that refuse a request.

#include "button_commands.h"

#include "codec.h"
#include "values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>

namespace mv61q {
namespace {

// Station 1, types K..N, the offsets 0.1 -0.1 0 0 0 0 0 12.7, station address 300 to set, list entry 2.
CommandInputs Inputs() {
    // Each button accepts these inputs, so a case that changes one of them tests that one alone.
    // The types differ for each channel, which shows a button wired to the wrong one, and entry 2
    // exists in the baud, parity and stop bit lists alike.
    CommandInputs in;
    in.slaveAddr = 1;
    in.typeIndex = {0, 1, 2, 3, 4, 5, 6, 7};
    in.offsets = {0.1, -0.1, 0.0, 0.0, 0.0, 0.0, 0.0, 12.7};
    in.stationAddressToSet = 300;
    in.listIndex = 2;
    return in;
}

CommandBuild Build(std::string_view button, const CommandInputs& in) {
    const ButtonCommand* row = FindButtonCommand(button);
    if (row == nullptr) {
        // A missing row fails the test here, and the empty result lets the remaining cases run.
        ADD_FAILURE() << "no row for " << button;
        return {};
    }
    return BuildButtonCommand(*row, in);
}

// The frame of a request as the command text it was made of (without its CRC), after checking the CRC.
std::string CommandText(const CommandBuild& built) {
    // No request gives an empty text, which is what the cases with a refusal compare with.
    if (!built.request)
        return "";
    const Bytes& frame = built.request->frame;
    // EXPECT and not ASSERT, because a fatal assertion cannot leave a function that returns a
    // value.
    EXPECT_TRUE(CheckCRC(frame, static_cast<int>(frame.size())));
    return GetHEXString(Bytes(frame.begin(), frame.end() - 2));
}

// A list that loses its selection is marked with a leading '-'.
std::string Joined(const std::vector<ControlClear>& clears) {
    // Blanks go only between names, so a button that clears nothing gives an empty text. A stop
    // bit list that loses its selection gives "-usart_stop", while boxes come out as "CH1 CH2".
    std::string text;
    for (const auto& clear : clears)
        text += (text.empty() ? "" : " ") + std::string(clear.with == ClearWith::NoSelection ? "-" : "") +
                clear.control;
    return text;
}

const std::string AllCH = "CH1 CH2 CH3 CH4 CH5 CH6 CH7 CH8";
const std::string AllJust = "just1 just2 just3 just4 just5 just6 just7 just8";

// Every button that sends a request, with the inputs above.
TEST(CommandTable, EveryButtonBuildsItsRequest) {
    // Each text reads as station, function, first register, and then a count or a value. Function
    // 03 reads, 06 writes one register and 10 writes several, with a byte count before the values:
    // 00 08 10 is eight registers in 16 bytes. The offsets 0.1, -0.1 and 12.7 go out as the tenths
    // 1, -1 and 127, that is 00 01, FF FF and 00 7F.
    const struct {
        std::string_view button;
        std::string text; // the command text of the frame, without its CRC
        std::string clears;
    } rows[] = {
        {"Command8", "01 03 00 28 00 01", "CH1"},
        {"Command9", "01 03 00 29 00 01", "CH2"},
        {"Command10", "01 03 00 2A 00 01", "CH3"},
        {"Command11", "01 03 00 2B 00 01", "CH4"},
        {"Command31", "01 03 00 2C 00 01", "CH5"},
        {"Command30", "01 03 00 2D 00 01", "CH6"},
        {"Command29", "01 03 00 2E 00 01", "CH7"},
        {"Command28", "01 03 00 2F 00 01", "CH8"},
        {"Command12", "01 03 00 28 00 08", AllCH},
        {"Command25", "01 03 00 20 00 01", ""},
        {"Command20", "01 03 00 1E 00 01", "fhGPRSaddr"},
        {"Command7", "01 03 00 1F 00 01", ""},
        {"Command58", "01 03 00 21 00 01", "random_ID"},
        {"Command65", "01 03 00 22 00 01", "-usart_stop"},
        {"Command57", "01 03 00 23 00 01", "-usart_PS"},
        {"Command27", "01 03 02 58 00 01", ""},
        {"Command40", "01 03 02 59 00 01", ""},
        {"Command42", "01 03 02 5A 00 01", ""},
        {"Command44", "01 03 02 5B 00 01", ""},
        {"Command46", "01 03 02 5C 00 01", ""},
        {"Command48", "01 03 02 5D 00 01", ""},
        {"Command50", "01 03 02 5E 00 01", ""},
        {"Command52", "01 03 02 5F 00 01", ""},
        {"Command54", "01 03 02 58 00 08", ""},
        {"Command2", "01 03 01 F4 00 01", "just1"},
        {"Command14", "01 03 01 F5 00 01", "just2"},
        {"Command16", "01 03 01 F6 00 01", "just3"},
        {"Command18", "01 03 01 F7 00 01", "just4"},
        {"Command39", "01 03 01 F8 00 01", "just5"},
        {"Command36", "01 03 01 F9 00 01", "just6"},
        {"Command34", "01 03 01 FA 00 01", "just7"},
        {"Command32", "01 03 01 FB 00 01", "just8"},
        {"Command22", "01 03 01 F4 00 08", AllJust},
        {"Command26", "01 06 02 58 00 00", ""},
        {"Command41", "01 06 02 59 00 01", ""},
        {"Command43", "01 06 02 5A 00 02", ""},
        {"Command45", "01 06 02 5B 00 03", ""},
        {"Command47", "01 06 02 5C 00 04", ""},
        {"Command49", "01 06 02 5D 00 05", ""},
        {"Command51", "01 06 02 5E 00 06", ""},
        {"Command53", "01 06 02 5F 00 07", ""},
        {"Command55", "01 10 02 58 00 08 10 00 00 00 01 00 02 00 03 00 04 00 05 00 06 00 07", ""},
        {"Command3", "01 06 01 F4 00 01", ""},
        {"Command13", "01 06 01 F5 FF FF", ""},
        {"Command15", "01 06 01 F6 00 00", ""},
        {"Command17", "01 06 01 F7 00 00", ""},
        {"Command38", "01 06 01 F8 00 00", ""},
        {"Command37", "01 06 01 F9 00 00", ""},
        {"Command35", "01 06 01 FA 00 00", ""},
        {"Command33", "01 06 01 FB 00 7F", ""},
        {"Command19", "01 10 01 F4 00 08 10 00 01 FF FF 00 00 00 00 00 00 00 00 00 00 00 7F", ""},
        {"Command21", "01 06 00 1E 01 2C", ""},
        {"Command6", "01 06 00 1F 00 02", ""},
        {"Command60", "01 06 00 23 00 02", ""},
        {"Command64", "01 06 00 22 00 02", ""},
        {"Command59", "01 06 00 25 55 AA", ""},
        {"Command61", "01 06 01 09 A5 5A", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.button));
        const ButtonCommand* row = FindButtonCommand(r.button);
        // Fatal, since the row is used just below; a missing button ends the test at this point.
        ASSERT_NE(row, nullptr);
        const CommandBuild built = BuildButtonCommand(*row, Inputs());
        EXPECT_EQ(built.refusal, "");
        EXPECT_EQ(CommandText(built), r.text);
        EXPECT_EQ(Joined(row->clears), r.clears);
    }
    // The buttons above and no other send requests, each from one row.
    std::set<std::string_view> listed, table;
    for (const auto& r : rows)
        listed.insert(r.button);
    for (const auto& row : ButtonCommands())
        EXPECT_TRUE(table.insert(row.button).second) << row.button << " twice";
    EXPECT_EQ(table, listed);
    EXPECT_EQ(FindButtonCommand("Command56"), nullptr); // the Reset buttons send nothing
    EXPECT_EQ(FindButtonCommand("Command24"), nullptr);
}

TEST(CommandTable, ReadOfChannel1IsTheKnownFrame) {
    const CommandBuild built = Build("Command8", Inputs());
    ASSERT_TRUE(built.request);
    // The whole frame in fixed bytes, with the CRC 04 02. The other tests check the CRC with the
    // codec's own function, so this one would notice if building and checking went wrong in the
    // same way.
    EXPECT_EQ(built.request->frame, (Bytes{0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x04, 0x02}));
}

using Change = std::function<void(CommandInputs&)>;

// A case fills either `text` or `error` and leaves the other empty.
struct InputCase {
    std::string what;
    std::string_view button;
    Change change;
    std::string text;  // expected command text, or
    std::string error; // the expected refusal
};

void Check(const std::vector<InputCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what + " (" + std::string(c.button) + ")");
        // Each case starts from fresh inputs, so a change does not carry over into the next.
        CommandInputs in = Inputs();
        c.change(in);
        const CommandBuild built = Build(c.button, in);
        EXPECT_EQ(built.refusal, c.error);
        // A refusal must come without a frame: when an error is expected, the command text has to
        // be empty as well.
        EXPECT_EQ(CommandText(built), c.error.empty() ? c.text : "");
    }
}

const std::string BadSlave(SlaveAddrMessage);
const std::string BadStation(StationAddressToSetMessage);
const std::string Choose(ChooseFirstMessage);
// The refusal names the channel counted from 1, so BadOffset(3) begins with CH3.
std::string BadOffset(int channel) {
    return "CH" + std::to_string(channel) + std::string(OffsetMessageTail);
}
// NaN compares false with everything, so a check written as v < 0 || v > 255 would let it pass;
// hence cases of its own.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

TEST(CommandTable, StationByteIsTheRoundedSlaveAddress) {
    const auto slave = [](std::optional<double> v) { return [v](CommandInputs& in) { in.slaveAddr = v; }; };
    // The range is checked after rounding: 254.6 becomes 255 and -0.5 becomes 0, both accepted,
    // while 255.5 becomes 256 and is refused. Halves go to the even neighbour, so 2.5 gives 2 and
    // 3.5 gives 4.
    Check({
        {"255", "Command8", slave(255), "FF 03 00 28 00 01", ""},
        {"0 broadcasts", "Command8", slave(0), "00 03 00 28 00 01", ""},
        {"2.5 ties to even", "Command8", slave(2.5), "02 03 00 28 00 01", ""},
        {"3.5 ties to even", "Command8", slave(3.5), "04 03 00 28 00 01", ""},
        {"254.6 rounds up", "Command8", slave(254.6), "FF 03 00 28 00 01", ""},
        {"-0.5 rounds to 0", "Command8", slave(-0.5), "00 03 00 28 00 01", ""},
        // Read-all temperatures and offset row 4 address the chosen station like every other read.
        {"read all temperatures", "Command12", slave(5), "05 03 00 28 00 08", ""},
        {"read offset 4", "Command18", slave(5), "05 03 01 F7 00 01", ""},
        // Out of range or not a number: refused, never wrapped to another station.
        {"256", "Command8", slave(256), "", BadSlave},
        {"255.5 rounds to 256", "Command8", slave(255.5), "", BadSlave},
        {"-1", "Command8", slave(-1), "", BadSlave},
        {"not a number", "Command8", slave(std::nullopt), "", BadSlave},
        {"NaN", "Command8", slave(NaN), "", BadSlave},
        {"huge", "Command8", slave(1e300), "", BadSlave},
        {"a write too", "Command61", slave(300), "", BadSlave},
        {"checked before the list", "Command6",
         [](CommandInputs& in) {
             // Both inputs are bad here, and the message for the slave address must win.
             in.slaveAddr.reset();
             in.listIndex = -1;
         },
         "", BadSlave},
    });
}

TEST(CommandTable, ReadsIgnoreInputsTheyDoNotName) {
    Check({{"garbage elsewhere", "Command12",
            [](CommandInputs& in) {
                // Every input except the slave address is made unusable, and the read must still
                // build its usual frame. A check of all inputs up front would refuse it.
                in.typeIndex.fill(-1);
                in.offsets.fill(std::nullopt);
                in.stationAddressToSet.reset();
                in.listIndex = -1;
            },
            "01 03 00 28 00 08", ""}});
}

TEST(CommandTable, TypeSetNeedsAChosenEntry) {
    const auto type = [](int channel, int index) {
        // Channels are counted from 1, the array from 0.
        return [=](CommandInputs& in) { in.typeIndex[channel - 1] = index; };
    };
    // Positions 0 to 7 are valid, -1 means that nothing is chosen and 8 lies past the end. A
    // button for one channel looks only at its own list, so channel 5 without a choice does not
    // stop the write for channel 3, but it does stop set-all.
    Check({
        {"J on channel 3", "Command43", type(3, 1), "01 06 02 5A 00 01", ""},
        {"N on channel 8", "Command53", type(8, 7), "01 06 02 5F 00 07", ""},
        {"all K", "Command55", [](CommandInputs& in) { in.typeIndex.fill(0); },
         "01 10 02 58 00 08 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", ""},
        {"nothing chosen", "Command43", type(3, -1), "", Choose},
        {"beyond the list", "Command43", type(3, 8), "", Choose},
        {"channel 5 unchosen in set-all", "Command55", type(5, -1), "", Choose},
        {"another channel unchosen", "Command43", type(5, -1), "01 06 02 5A 00 02", ""},
    });
}

TEST(CommandTable, OffsetsAreTenthsRoundedAsDecimals) {
    const auto offset = [](int channel, std::optional<double> v) {
        return [=](CommandInputs& in) { in.offsets[channel - 1] = v; };
    };
    // The value is rounded to tenths as it is written in decimal, with halves to the even digit.
    // 0.45 is 4.5 tenths and gives 4, although the double lies slightly above 0.45; 0.35 gives 4,
    // although its double lies slightly below. Negative values go out in two's complement, so -1
    // is -10 tenths or FF F6. At the top, 3276.74 rounds to 32767, but 3276.75 ties up to 32768
    // and no longer fits.
    Check({
        {"-1", "Command3", offset(1, -1.0), "01 06 01 F4 FF F6", ""},
        {"12.7", "Command3", offset(1, 12.7), "01 06 01 F4 00 7F", ""},
        {"0.25 ties down to 2", "Command3", offset(1, 0.25), "01 06 01 F4 00 02", ""},
        {"0.35 ties up to 4", "Command3", offset(1, 0.35), "01 06 01 F4 00 04", ""},
        {"0.45 ties down to 4", "Command3", offset(1, 0.45), "01 06 01 F4 00 04", ""},
        {"0.15 ties up to 2", "Command3", offset(1, 0.15), "01 06 01 F4 00 02", ""},
        {"-0.25", "Command3", offset(1, -0.25), "01 06 01 F4 FF FE", ""},
        {"-0.35", "Command3", offset(1, -0.35), "01 06 01 F4 FF FC", ""},
        {"-0.1", "Command3", offset(1, -0.1), "01 06 01 F4 FF FF", ""},
        {"0.05 ties to 0", "Command3", offset(1, 0.05), "01 06 01 F4 00 00", ""},
        {"0.06", "Command3", offset(1, 0.06), "01 06 01 F4 00 01", ""},
        {"highest", "Command3", offset(1, 3276.7), "01 06 01 F4 7F FF", ""},
        {"lowest", "Command3", offset(1, -3276.8), "01 06 01 F4 80 00", ""},
        {"3276.74 rounds into range", "Command3", offset(1, 3276.74), "01 06 01 F4 7F FF", ""},
        {"3276.75 rounds out of range", "Command3", offset(1, 3276.75), "", BadOffset(1)},
        {"3276.8", "Command3", offset(1, 3276.8), "", BadOffset(1)},
        {"-3276.9", "Command3", offset(1, -3276.9), "", BadOffset(1)},
        {"not a number", "Command17", offset(4, std::nullopt), "", BadOffset(4)},
        {"infinite", "Command33", offset(8, Inf), "", BadOffset(8)},
        {"NaN", "Command33", offset(8, NaN), "", BadOffset(8)},
        {"set-all names the bad channel", "Command19", offset(3, std::nullopt), "", BadOffset(3)},
        {"set-all, out of range", "Command19", offset(7, 5000.0), "", BadOffset(7)},
    });
}

TEST(CommandTable, StationAddressToSetIsTwoBytes) {
    const auto station = [](std::optional<double> v) {
        return [=](CommandInputs& in) { in.stationAddressToSet = v; };
    };
    // The address is sent as a whole number without scaling, and unsigned: 65535 is FF FF, where
    // an offset ends at 7F FF. Rounding is the same as for the slave address, but the limit is
    // that of two bytes and the refusal has its own message.
    Check({
        {"1", "Command21", station(1), "01 06 00 1E 00 01", ""},
        {"65535", "Command21", station(65535), "01 06 00 1E FF FF", ""},
        {"2.5 ties to even", "Command21", station(2.5), "01 06 00 1E 00 02", ""},
        {"65536", "Command21", station(65536), "", BadStation},
        {"-1", "Command21", station(-1), "", BadStation},
        {"not a number", "Command21", station(std::nullopt), "", BadStation},
    });
}

TEST(CommandTable, ListSetNeedsASelection) {
    const auto list = [](int index) { return [=](CommandInputs& in) { in.listIndex = index; }; };
    // One input serves three lists, so the upper limit depends on the button: 11 is the last baud
    // entry and goes out as 00 0B, while the parity list already refuses 3. What is sent is the
    // position itself, not the baud rate shown there.
    Check({
        {"115200", "Command6", list(11), "01 06 00 1F 00 0B", ""},
        {"baud unselected", "Command6", list(-1), "", Choose},
        {"parity unselected", "Command60", list(-1), "", Choose},
        {"stop bits unselected", "Command64", list(-1), "", Choose},
        {"beyond the baud list", "Command6", list(12), "", Choose},
        {"beyond the parity list", "Command60", list(3), "", Choose},
    });
}

} // namespace
} // namespace mv61q
