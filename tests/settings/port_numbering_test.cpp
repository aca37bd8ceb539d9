/*
 * Checks how serial devices get their COM numbers and where the user's fixed numbers, the pins,
 * come from. AssignPortNumbers spreads device paths around the pins, NumberComPorts takes the
 * numbers from Windows names, and ReadPortPins reads pins from the settings store, whose key
 * format PinNumberFromKey checks. The tests that write pins share one store on disk, so they
 * remove the Ports section when done, and the test that changes the store's application name sets
 * it back.
 */
#include "port_numbering.h"
#include "settings_store.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace mv61q {
namespace {

// One numbering run: the paths as the system lists them, the pins, and the whole map that must
// come out, so an extra number fails as well as a missing one.
struct NumberingCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must differ from case to case.
    const char* name;
    QStringList system;
    PortMap pins;
    PortMap expected;
};

class AssignPortNumbersTest : public ::testing::TestWithParam<NumberingCase> {};

TEST_P(AssignPortNumbersTest, NumbersDevicesAroundPins) {
    const NumberingCase& c = GetParam();
    EXPECT_EQ(AssignPortNumbers(c.system, c.pins), c.expected);
}

// Listed out of order on purpose, so that the expected numbers can only come from sorting.
const QStringList kMixed = {"/dev/ttyACM0", "/dev/ttyUSB1", "/dev/ttyS1",  "/dev/ttyUSB0",
                            "/dev/ttyS0",   "/dev/ttyAMA0", "/dev/ttyS10", "/dev/ttyS2"};
// ttyS comes first, then ttyUSB, then ttyACM, then the rest. Within a family the number counts as
// a number: ttyS10 follows ttyS2 and gets 4, where sorting as text would put it right after ttyS1.
const PortMap kMixedNumbers = {{1, "/dev/ttyS0"},   {2, "/dev/ttyS1"},   {3, "/dev/ttyS2"},
                               {4, "/dev/ttyS10"},  {5, "/dev/ttyUSB0"}, {6, "/dev/ttyUSB1"},
                               {7, "/dev/ttyACM0"}, {8, "/dev/ttyAMA0"}};

// The first two cases give the same devices in different orders and must agree, so numbers do not
// depend on the order of listing. With pin 2 on /dev/pts/7, ttyS0 gets 1, ttyS1 skips to 3 and
// ttyS2 gets 4; the pinned path need not be in the list. A listed device pinned to 9 appears there
// alone and uses up no lower number. A path listed twice is numbered once.
INSTANTIATE_TEST_SUITE_P(
    Cases, AssignPortNumbersTest,
    ::testing::Values(
        NumberingCase{"FamiliesThenNumbers", kMixed, {}, kMixedNumbers},
        NumberingCase{"SameSetOtherOrder",
                      {"/dev/ttyS2", "/dev/ttyS10", "/dev/ttyAMA0", "/dev/ttyS0", "/dev/ttyUSB0",
                       "/dev/ttyS1", "/dev/ttyUSB1", "/dev/ttyACM0"},
                      {},
                      kMixedNumbers},
        NumberingCase{"OthersByStemThenNumber",
                      {"/dev/rfcomm0", "/dev/ttyAMA1", "/dev/ttyAMA0", "/dev/ttyXR"},
                      {},
                      {{1, "/dev/rfcomm0"}, {2, "/dev/ttyAMA0"}, {3, "/dev/ttyAMA1"}, {4, "/dev/ttyXR"}}},
        NumberingCase{"PinTakesItsNumberOthersSkipIt",
                      {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2"},
                      {{2, "/dev/pts/7"}},
                      {{1, "/dev/ttyS0"}, {2, "/dev/pts/7"}, {3, "/dev/ttyS1"}, {4, "/dev/ttyS2"}}},
        NumberingCase{"PinnedDeviceNotNumberedTwice",
                      {"/dev/ttyS0", "/dev/ttyUSB0"},
                      {{9, "/dev/ttyUSB0"}},
                      {{1, "/dev/ttyS0"}, {9, "/dev/ttyUSB0"}}},
        NumberingCase{"PinBeyondTheList",
                      {"/dev/ttyS0"},
                      {{50, "/dev/pts/3"}},
                      {{1, "/dev/ttyS0"}, {50, "/dev/pts/3"}}},
        NumberingCase{"NothingListed", {}, {}, {}},
        NumberingCase{
            "DuplicatesAndEmptyDropped", {"/dev/ttyS0", "", "/dev/ttyS0"}, {}, {{1, "/dev/ttyS0"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AssignPortNumbers, LinkPinnedToAListedDeviceHidesTheDevice) {
    // Stands in for resolving links on disk, so the test needs no such device; other paths resolve
    // to themselves.
    const auto deviceOf = [](const QString& path) {
        return path == "/dev/serial/by-id/usb-FTDI-if00" ? QString("/dev/ttyUSB0") : path;
    };
    const PortMap numbers =
        AssignPortNumbers({"/dev/ttyUSB0", "/dev/ttyS0"}, {{1, "/dev/serial/by-id/usb-FTDI-if00"}}, deviceOf);
    // The pin keeps the link's own path, not the device behind it. ttyUSB0 is that device and gets
    // no second number, and ttyS0 takes 2 because 1 is pinned.
    EXPECT_EQ(numbers, (PortMap{{1, "/dev/serial/by-id/usb-FTDI-if00"}, {2, "/dev/ttyS0"}}));
}

// Pins name the port numbers 1..100 and nothing else.
TEST(PinNumberFromKey, AcceptsOnlyPlainPortNumbers) {
    // 100 is the last number accepted and 101 the first refused. COM07 is refused, so a port has
    // just one valid key, and letter case counts. COM99999999999 does not fit a 32-bit int, so it
    // must be refused rather than wrap into the range.
    const std::vector<std::pair<QString, std::optional<int>>> cases = {{"COM1", 1},
                                                                       {"COM7", 7},
                                                                       {"COM100", 100},
                                                                       {"COM101", std::nullopt},
                                                                       {"COM999999", std::nullopt},
                                                                       {"COM0", std::nullopt},
                                                                       {"COM07", std::nullopt},
                                                                       {"COM", std::nullopt},
                                                                       {"COMx", std::nullopt},
                                                                       {"COM-1", std::nullopt},
                                                                       {"COM 7", std::nullopt},
                                                                       {"com7", std::nullopt},
                                                                       {"COM7a", std::nullopt},
                                                                       {"COM99999999999", std::nullopt},
                                                                       {"Port7", std::nullopt}};
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(PinNumberFromKey(key), expected) << key.toStdString();
}

// Windows names its ports: COM<n> is port n under the name the system lists, in either form.
TEST(NumberComPorts, TakesTheNumberOfEachNameWindowsLists) {
    const QStringList listed = {"COM3",  "\\\\.\\COM12", "com7",  "COM0", "COM101", "COM07",
                                "LPT1",  "COM",           "CNCA0", "",     "COM3"};
    // The device prefix is dropped from COM12, while com7 keeps its spelling; unlike a pin's key,
    // a listed name may be in lower case. COM0, COM101 and COM07 give no port, and the second COM3
    // adds nothing.
    EXPECT_EQ(NumberComPorts(listed), (PortMap{{3, "COM3"}, {7, "com7"}, {12, "COM12"}}));
}

TEST(ReadPortPins, ReadsSectionPortsOfTheToolsStore) {
    {
        // This handle lives only in the inner block: its destructor writes the changes out before
        // the second handle reads them.
        auto settings = OpenSettings();
        settings->remove("Ports");
        settings->setValue("Ports/COM7", "/dev/pts/7");
        // The spaces around the path are trimmed when the pin is read.
        settings->setValue("Ports/COM12", " /dev/serial/by-id/x ");
        settings->setValue("Ports/COM3", "");
        settings->setValue("Ports/Other", "/dev/ttyS9");
        settings->setValue("Ports/COM101", "/dev/ttyS0");
        settings->setValue("Ports/COM0", "/dev/ttyS1");
        // A path of 5005 characters, which must not come back as a pin although its key is valid.
        settings->setValue("Ports/COM9", "/dev/" + QString(5000, QLatin1Char('x')));
        // A COM value in another section, which must not be taken for a pin.
        settings->setValue("Config/ComPort", "COM1");
    }
    auto settings = OpenSettings();
    EXPECT_EQ(ReadPortPins(*settings), (PortMap{{7, "/dev/pts/7"}, {12, "/dev/serial/by-id/x"}}));
    settings->remove("Ports");
}

TEST(SettingsStore, IsTheNativeUserStoreNamedAfterTheTool) {
    EXPECT_EQ(SettingsAppName(), "mv61q"); // set by the test environment
    auto settings = OpenSettings();
    EXPECT_EQ(settings->format(), QSettings::NativeFormat);
    EXPECT_EQ(settings->scope(), QSettings::UserScope);
    EXPECT_EQ(settings->organizationName(), "mv61q");
    EXPECT_EQ(settings->applicationName(), "mv61q");
    // The test environment points the user's configuration directory at a temporary one.
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Without this check an empty variable would make the path expected below a relative one.
    ASSERT_FALSE(configHome.isEmpty());
    EXPECT_EQ(settings->fileName(), QDir(configHome).filePath("mv61q/mv61q.conf"));

    // The name is shared by the whole process: handles opened from now on use it, while the one
    // opened above keeps its own.
    SetSettingsAppName("other");
    EXPECT_EQ(OpenSettings()->applicationName(), "other");
    SetSettingsAppName("");
    EXPECT_EQ(SettingsAppName(), "settings_tests"); // the executable's name
    // Later tests in this process open the store by this name.
    SetSettingsAppName("mv61q");
}

// Another program (the simulated module) writes a pin while the tool runs: a fresh handle sees it.
TEST(ReadPortPins, SeesPinsWrittenByAnotherProgram) {
    const QString file = OpenSettings()->fileName();
    {
        auto settings = OpenSettings();
        settings->setValue("Ports/COM4", "/dev/pts/1");
    }
    EXPECT_EQ(ReadPortPins(*OpenSettings()), (PortMap{{4, "/dev/pts/1"}}));
    // Writing the file directly bypasses QSettings, as another process would, so nothing in this
    // process is told of the change.
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // COM4 changes its path and COM5 is new, so a handle that still showed the earlier content
    // would fail on both.
    raw.write("[Ports]\nCOM4=/dev/pts/2\nCOM5=/dev/pts/9\n");
    // Closing flushes the buffered text to the file before the next handle reads it.
    raw.close();
    EXPECT_EQ(ReadPortPins(*OpenSettings()), (PortMap{{4, "/dev/pts/2"}, {5, "/dev/pts/9"}}));
    OpenSettings()->remove("Ports");
}

} // namespace
} // namespace mv61q
