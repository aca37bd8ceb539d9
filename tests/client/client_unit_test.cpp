// The pure parts of the module client: where a port is, how long to wait, and the profile file format.

#include "endpoint.h"
#include "open_failure.h"
#include "profile.h"
#include "timeouts.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace mv61q::client {
namespace {

using namespace std::chrono_literals;

TEST(Endpoint, ParsesEveryKindOfPortAndRefusesTheRest) {
    struct Case {
        const char* text;
        bool ok;
        Endpoint::Kind kind;
        // The n of COMn. An accepted row of another form expects 0, so /dev/ttyUSB0 gives 0
        // because it is a path, not because of its last digit.
        int number;
        // An IPv6 host is held without its brackets: `[::1]` becomes `::1`. The round trip at the
        // end of the loop therefore needs Text() to write a form that parses back to the same
        // endpoint.
        const char* host;
        int tcpPort;
        const char* errorPiece;
    };
    const Case cases[] = {
        {"COM1", true, Endpoint::Kind::Serial, 1, "", 0, ""},
        {"com12", true, Endpoint::Kind::Serial, 12, "", 0, ""},
        {"COM100", true, Endpoint::Kind::Serial, 100, "", 0, ""},
        {"COM0", false, {}, 0, "", 0, "COM1..COM100"},
        {"COM101", false, {}, 0, "", 0, "COM1..COM100"},
        {"COM01", false, {}, 0, "", 0, "COM1..COM100"},
        {"COM", false, {}, 0, "", 0, "COM1..COM100"},
        {"/dev/ttyUSB0", true, Endpoint::Kind::Serial, 0, "", 0, ""},
        {"tcp://10.0.0.5:502", true, Endpoint::Kind::ModbusTcp, 0, "10.0.0.5", 502, ""},
        {"TCP://gateway.local:1502", true, Endpoint::Kind::ModbusTcp, 0, "gateway.local", 1502, ""},
        {"rtu+tcp://127.0.0.1:4001", true, Endpoint::Kind::RtuOverTcp, 0, "127.0.0.1", 4001, ""},
        {"rtu+tcp://[::1]:4001", true, Endpoint::Kind::RtuOverTcp, 0, "::1", 4001, ""},
        {"tcp://host", false, {}, 0, "", 0, "TCP port is missing"},
        {"tcp://host:0", false, {}, 0, "", 0, "1..65535"},
        {"tcp://host:65536", false, {}, 0, "", 0, "1..65535"},
        {"tcp://:502", false, {}, 0, "", 0, "not a host"},
        {"tcp://ho st:502", false, {}, 0, "", 0, "not a host"},
        {"rtu+tcp://[::1:4001", false, {}, 0, "", 0, "IPv6"},
        {"ttyUSB0", false, {}, 0, "", 0, "a port is COMn"},
        {"", false, {}, 0, "", 0, "empty"},
    };
    for (const Case& c : cases) {
        const ParsedEndpoint parsed = ParseEndpoint(c.text);
        // This has to be an ASSERT: the checks below dereference the endpoint, which is empty when
        // a row that should parse does not.
        ASSERT_EQ(parsed.endpoint.has_value(), c.ok) << c.text << ": " << parsed.error;
        if (!c.ok) {
            EXPECT_NE(parsed.error.find(c.errorPiece), std::string::npos) << c.text << ": " << parsed.error;
            continue;
        }
        EXPECT_EQ(parsed.endpoint->kind, c.kind) << c.text;
        EXPECT_EQ(parsed.endpoint->portNumber, c.number) << c.text;
        EXPECT_EQ(parsed.endpoint->host, c.host) << c.text;
        EXPECT_EQ(parsed.endpoint->tcpPort, c.tcpPort) << c.text;
        // What is shown is what can be given again.
        EXPECT_EQ(ParseEndpoint(parsed.endpoint->Text()).endpoint, parsed.endpoint) << c.text;
    }
}

// The expected time is the characters of request and answer, two frame-ending silences, and 30 ms
// for a read or 100 ms for a write, rounded up to a whole millisecond: 36.02 ms at 115200 gives
// 37. At 1200 8E2 a character has 1 start, 8 data, 1 parity and 2 stop bits, so it lasts 10 ms.
// The 29 characters take 290 ms, two silences of 3.5 characters 70 ms, and 30 ms more makes 390.
TEST(Timeouts, FollowTheLineRateAndTheKindOfRequest) {
    const LineCodes at9600{};
    const LineCodes at115200{11, 0, 0};
    const LineCodes at1200even2{2, 2, 2};
    TimeoutPolicy fixed;
    // A fixed time replaces the whole sum, network share included: the row that uses it is a write
    // behind a network, which would otherwise come to 124 + 200 = 324 ms.
    fixed.fixed = 500ms;
    struct Case {
        const char* what;
        TimeoutPolicy policy;
        LineCodes line;
        Request request;
        // A network adds 200 ms to the sum: the same read of 8 registers expects 68 ms without it
        // and 268 ms with it.
        bool network;
        long long expectedMs;
    };
    // 9600 8N1: 1042 us a character, 3647 us of silence ends a frame. Read of 8 registers: 8 + 21 bytes.
    const Case cases[] = {
        {"read 8 at 9600", {}, at9600, ReadRegisters(1, 0x28, 8), false, 68},   // 30.2 + 7.3 + 30
        {"read 1 at 9600", {}, at9600, ReadRegisters(1, 0x21, 1), false, 53},   // 15.6 + 7.3 + 30
        {"write at 9600", {}, at9600, WriteRegister(1, 0x1F, 6), false, 124},   // 16.7 + 7.3 + 100
        {"read 8 at 115200", {}, at115200, ReadRegisters(1, 0x28, 8), false, 37}, // 2.5 + 3.5 + 30
        {"read 8 at 1200 8E2", {}, at1200even2, ReadRegisters(1, 0x28, 8), false, 390}, // 12 bits a character
        {"read 8 behind a network", {}, at9600, ReadRegisters(1, 0x28, 8), true, 268},
        {"given by the user", fixed, at9600, WriteRegister(1, 0x1F, 6), true, 500},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeoutFor(c.policy, c.line, c.request, c.network).count(), c.expectedMs) << c.what;
}

// Gives a valid profile with `changes` inserted just before the closing brace. A non-empty text
// must therefore begin with a comma, and a field it repeats comes after the first one. An empty
// text leaves the profile as it is.
QByteArray ProfileText(const QString& changes) {
    QString text = QStringLiteral(R"({"format": "mv61q-profile", "version": 1,
        "types": ["K", "J", "R", "S", "T", "E", "B", "N"],
        "offsets": [0, -1.5, 12.7, -12.8, 0.1, 3276.7, -3276.8, 0],
        "station": 17, "baud": 19200, "parity": "even", "stop_bits": 2 %1})");
    return text.arg(changes).toUtf8();
}

TEST(Profile, ReadsEveryFieldOfAValidFile) {
    // One name may recur in different objects, and a value may look like a name.
    const ParsedProfile parsed = ParseProfile(
        ProfileText(QStringLiteral(R"(, "future_field": {"x": 1, "station": "station"}, "list": [{"x": 2}, {"x": 3}])")));
    // The extra fields must not make the file invalid: unknown names are accepted, and a nested
    // "station" neither counts as a repeat of the outer one nor changes its value.
    ASSERT_TRUE(parsed.profile) << parsed.error.toStdString();
    const ModuleConfig& config = parsed.profile->config;
    // A type's code is its place in the order K, J, R, S, T, E, B, N, counted from 0.
    EXPECT_EQ(config.types, (Channels16{0, 1, 2, 3, 4, 5, 6, 7}));
    // Offsets are held as whole tenths of a degree: -1.5 becomes -15. The values 3276.7 and
    // -3276.8 become 32767 and -32768, the two ends of a 16-bit signed integer.
    EXPECT_EQ(config.offsets, (std::array<std::int16_t, 8>{0, -15, 127, -128, 1, 32767, -32768, 0}));
    EXPECT_EQ(config.station, 17);
    EXPECT_EQ(config.line, (LineCodes{6, 2, 2}));
    // Written and read again, nothing changes.
    EXPECT_EQ(ParseProfile(ProfileJson(*parsed.profile)).profile->config, config);
}

// Each row breaks one thing in an otherwise valid profile, or is no profile at all. The result
// must hold no profile, not a partly filled one, and the message must point at the cause.
// Positions in messages count from 1, so a bad second letter is "type 2" and a bad last offset is
// "offset 8".
TEST(Profile, RefusesAWholeFileForAnyFieldItCannotTake) {
    struct Case {
        const char* what;
        QByteArray json;
        const char* errorPiece;
    };
    // Swaps the value of one field in the valid text; `value` is raw JSON, so a string has to
    // bring its own quotes.
    const auto with = [](const char* field, const char* value) {
        QString text = QString::fromUtf8(ProfileText({}));
        // The bracketed list is tried first, because the second alternative stops at the first
        // comma and would replace only the first element of a list. That second form takes a plain
        // value up to the next comma or closing brace. Nested lists and objects are beyond this
        // pattern.
        const QRegularExpression member(QStringLiteral("\"%1\": (\\[[^\\]]*\\]|[^,}]+)").arg(field));
        text.replace(member, QStringLiteral("\"%1\": %2").arg(field, value));
        return text.toUtf8();
    };
    const Case cases[] = {
        {"not JSON", "{\"format\": ", "not JSON"},
        {"a list", "[1, 2]", "no JSON object"},
        {"another format", with("format", "\"other\""), "not a module profile"},
        {"a newer version", with("version", "2"), "newer version"},
        {"version zero", with("version", "0"), "\"version\""},
        {"seven types", with("types", "[\"K\",\"K\",\"K\",\"K\",\"K\",\"K\",\"K\"]"), "eight type letters"},
        {"a type letter the module lacks", with("types", "[\"K\",\"X\",\"K\",\"K\",\"K\",\"K\",\"K\",\"K\"]"), "type 2"},
        {"an offset as text", with("offsets", "[\"1\",0,0,0,0,0,0,0]"), "offset 1"},
        {"an offset finer than 0.1", with("offsets", "[0,0.05,0,0,0,0,0,0]"), "steps of 0.1"},
        {"an offset out of range", with("offsets", "[0,0,0,0,0,0,0,3276.8]"), "offset 8"},
        {"station 0", with("station", "0"), "station"},
        {"station 248", with("station", "248"), "station"},
        {"a fractional station", with("station", "1.5"), "station"},
        {"a rate the module lacks", with("baud", "300"), "baud"},
        {"parity mark", with("parity", "\"mark\""), "parity"},
        {"three stop bits", with("stop_bits", "3"), "stop_bits"},
        {"no offsets", QString::fromUtf8(ProfileText({})).replace(QStringLiteral("\"offsets\""), QStringLiteral("\"offs\"")).toUtf8(),
         "offsets"},
        // A field named twice: Qt's reader would keep one of the two without a word.
        {"a station twice", ProfileText(QStringLiteral(R"(, "station": 5)")), "\"station\" is given twice"},
        {"a name written two ways", ProfileText(QStringLiteral(R"(, "b\u0061ud": 9600)")), "\"baud\" is given twice"},
        {"a source field twice", ProfileText(QStringLiteral(R"(, "source": {"port": "COM1", "id": 1, "port": "COM2"})")),
         "\"port\" is given twice"},
    };
    for (const Case& c : cases) {
        const ParsedProfile parsed = ParseProfile(c.json);
        EXPECT_FALSE(parsed.profile) << c.what;
        EXPECT_TRUE(parsed.error.contains(QLatin1String(c.errorPiece))) << c.what << ": " << parsed.error.toStdString();
    }
}

// Differences are expected in a set order: types, offsets, station, then line settings. Channel 8
// has a type other than the default in both configurations and so must not be reported; only what
// differs counts.
TEST(Profile, ComparesFieldByField) {
    ModuleConfig wanted;
    wanted.types = {0, 1, 0, 0, 0, 0, 0, 7};
    wanted.offsets[1] = -15;
    ModuleConfig actual = wanted;
    EXPECT_TRUE(CompareConfig(wanted, actual).empty());
    actual.types[1] = 0;
    actual.offsets[1] = 0;
    actual.station = 5;
    actual.line.baud = 6;
    const auto differences = CompareConfig(wanted, actual);
    // The lines below index the list, so a wrong count has to end the test here.
    ASSERT_EQ(differences.size(), 4u);
    EXPECT_EQ(DescribeDifference(differences[0]), QStringLiteral("type 2: profile J, module K"));
    // The stored tenths are shown as degrees, and array index 1 as channel 2.
    EXPECT_EQ(DescribeDifference(differences[1]), QStringLiteral("offset 2: profile -1.5 °C, module 0 °C"));
    EXPECT_EQ(DescribeDifference(differences[2]), QStringLiteral("station: profile 1, module 5"));
    EXPECT_EQ(DescribeDifference(differences[3]), QStringLiteral("baud: profile 9600, module 19200"));
    EXPECT_FALSE(differences[1].lineField);
    // The station counts as a line field although it is a member of the configuration itself, not
    // of its `line`; an offset does not.
    EXPECT_TRUE(differences[2].lineField);
}

// An empty message means that the configuration can be saved. Type code 9 lies outside the codes 0
// to 7 that the eight profile letters give.
TEST(Profile, AModuleWithCodesNoProfileCanHoldIsNotSaved) {
    ModuleConfig config;
    EXPECT_TRUE(CheckSavable(config).isEmpty());
    config.types[3] = 9;
    EXPECT_TRUE(CheckSavable(config).contains(QLatin1String("channel 4")));
    // The type is put back first, so that the next message can come from the line settings alone.
    config.types[3] = 0;
    config.line.baud = 1;
    EXPECT_TRUE(CheckSavable(config).contains(QLatin1String("line settings")));
}

// Whole messages are compared, so a change of wording in DescribeOpenFailure has to be made here
// too. Each failure fills just the details its message uses: process and program for a busy port,
// the group for a denied one, the setting for a refused one.
TEST(OpenFailure, EachReasonReadsAsOneLineThatSaysWhatToDo) {
    struct Case {
        OpenFailure failure;
        const char* expected;
    };
    OpenFailure busy{OpenFailureKind::Busy, "/dev/ttyUSB0", 4242, "mv61q", {}, {}, 0, {}};
    // With process 0 and no program name the message falls back to "another program".
    OpenFailure busyUnknown{OpenFailureKind::Busy, "/dev/ttyUSB0", 0, {}, {}, {}, 0, {}};
    OpenFailure permission{OpenFailureKind::PermissionDenied, "/dev/ttyUSB0", 0, {}, "dialout", {}, 0, {}};
    OpenFailure missing{OpenFailureKind::NoSuchDevice, "/dev/ttyUSB9", 0, {}, {}, {}, 0, {}};
    OpenFailure notSerial{OpenFailureKind::NotSerialDevice, "/dev/null", 0, {}, {}, {}, 0, {}};
    OpenFailure refused{OpenFailureKind::LineSettingRefused, "/dev/ttyS0", 0, {}, {}, "1.5 stop bits", 0, {}};
    const Case cases[] = {
        {busy, "/dev/ttyUSB0 is in use by mv61q (process 4242)"},
#ifdef Q_OS_WIN
        {busyUnknown, "/dev/ttyUSB0 is in use by another program (Windows lets one program at a time open a port)"},
#else
        {busyUnknown, "/dev/ttyUSB0 is in use by another program"},
#endif
        {permission, "/dev/ttyUSB0: permission denied; the group dialout may use it: run 'sudo usermod -aG dialout "
                     "$USER', then log out and in again"},
        {missing, "/dev/ttyUSB9: no such device (is the adapter plugged in?)"},
        {notSerial, "/dev/null is not a serial device; it is not opened"},
        {refused, "/dev/ttyS0 refused the line setting 1.5 stop bits"},
        {CheckRate(43000), "43000 baud cannot be set: the serial layer has no code for this rate"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DescribeOpenFailure(c.failure).toStdString(), c.expected);
    // CheckRate returns a failure object either way, so success is read from Failed(): 115200
    // gives false, while 43000 in the table above gives a failure with its own message.
    EXPECT_FALSE(CheckRate(115200).Failed());
#ifndef Q_OS_WIN // Windows has no device files to look at before opening
    // /dev/null exists and can be opened, so this shows that the check looks at what the device
    // is, not just whether it is there.
    EXPECT_EQ(CheckBeforeOpen(QStringLiteral("/dev/null")).kind, OpenFailureKind::NotSerialDevice);
#endif
    EXPECT_EQ(CheckBeforeOpen(QStringLiteral("/nonexistent/tty")).kind, OpenFailureKind::NoSuchDevice);
}

} // namespace
} // namespace mv61q::client
