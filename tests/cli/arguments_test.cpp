// The command line of mv61q-cli as a pure function: what each invocation asks for, the one-line reason
// for every kind of wrong input, and a complete help for every command.

#include "arguments.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace mv61q::cli {
namespace {

// Splits at white space as a shell would without quoting, so an argument that holds a space or a
// line break cannot be written this way. An empty line gives no words at all, which is how the row
// for a missing command is made.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream stream(line);
    std::vector<std::string> words;
    // The extraction is the loop condition: it skips runs of spaces and fails at the end of the
    // text, so no empty word is ever added.
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

TEST(Arguments, EachInvocationAsksForWhatItSays) {
    // Each row brings its own check because the invocation has many fields and a row concerns only
    // a few of them.
    struct Case {
        const char* line;
        std::function<void(const Invocation&)> check;
    };
    // The rows place options before, between and after the words of the command, since the order
    // must not matter. Values are expected in the form the module takes them: codes for rate,
    // parity and type, and tenths of a degree for offsets.
    const Case cases[] = {
        {"--port COM3 read temperatures",
         [](const Invocation& run) {
             EXPECT_EQ(run.command, Command::Read);
             EXPECT_EQ(run.port->portNumber, 3);
             EXPECT_EQ(run.item, client::Item::Temperatures);
             // Nothing but the port is given here, so station 1, the default line codes and text
             // output are the defaults under test.
             EXPECT_EQ(run.stations, std::vector<std::uint8_t>{1});
             EXPECT_EQ(run.line, LineCodes{});
             EXPECT_EQ(run.format, Format::Text);
         }},
        {"read all --port=/dev/ttyUSB0 --station 1,5,9-12 --format json",
         [](const Invocation& run) {
             // The value may follow an equals sign as well as a space. A device path is kept as
             // text, while COMn is reduced to its number.
             EXPECT_EQ(run.port->devicePath, "/dev/ttyUSB0");
             // A range is expanded in place, both ends included: 9-12 becomes 9, 10, 11, 12.
             EXPECT_EQ(run.stations, (std::vector<std::uint8_t>{1, 5, 9, 10, 11, 12}));
             EXPECT_EQ(run.format, Format::Json);
         }},
        {"--port COM1 --baud 19200 --parity even --stop-bits 2 write type all J",
         [](const Invocation& run) {
             EXPECT_EQ(run.target, WriteTarget::Type);
             // The word "all" becomes the eight channel numbers, so later code needs no special
             // case for it.
             EXPECT_EQ(run.channels, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
             EXPECT_EQ(run.value, 1);
             // The order is rate, parity, stop bits: 19200 has code 6 and even parity code 2,
             // while the stop bits stand for themselves.
             EXPECT_EQ(run.line, (LineCodes{6, 2, 2}));
         }},
        {"--port COM1 write offset 3 -1.5",
         [](const Invocation& run) {
             EXPECT_EQ(run.target, WriteTarget::Offset);
             EXPECT_EQ(run.channels, std::vector<int>{3});
             // Offsets are tenths in 16-bit two's complement: −1.5 becomes −15, and 65536 − 15 =
             // 65521 = 0xFFF1. The leading minus must not make the parser take the value for an
             // option.
             EXPECT_EQ(run.value, 0xFFF1);
         }},
        {"--port COM1 write offset all 12.7", [](const Invocation& run) { EXPECT_EQ(run.value, 127); }},
        {"--port COM1 write offset 2 -12.8", [](const Invocation& run) { EXPECT_EQ(run.value, 0xFF80); }},
        {"--port COM1 write offset 2 100 --wide-offsets",
         [](const Invocation& run) {
             // 100 °C is 1000 tenths, far above the 127 allowed without --wide-offsets. The option
             // stands after the value here, so the range can only be judged once the whole line
             // has been read.
             EXPECT_EQ(run.value, 1000);
             EXPECT_TRUE(run.wideOffsets);
         }},
        {"--port COM1 write station 17",
         [](const Invocation& run) {
             EXPECT_EQ(run.target, WriteTarget::Station);
             // 17 is the new address to be written, not the station that is addressed.
             EXPECT_EQ(run.value, 17);
         }},
        {"--port COM1 write baud 43000", [](const Invocation& run) { EXPECT_EQ(run.value, 8); }},
        {"--port COM1 write parity odd", [](const Invocation& run) { EXPECT_EQ(run.value, 1); }},
        {"--port COM1 write stop-bits 2", [](const Invocation& run) { EXPECT_EQ(run.value, 2); }},
        {"--port tcp://10.0.0.5:502 watch --interval 0.5 --count 10 --output log.csv --format influx",
         [](const Invocation& run) {
             EXPECT_EQ(run.command, Command::Watch);
             EXPECT_EQ(run.port->kind, client::Endpoint::Kind::ModbusTcp);
             EXPECT_DOUBLE_EQ(run.intervalSeconds, 0.5);
             EXPECT_EQ(run.count, 10);
             EXPECT_EQ(run.output, "log.csv");
             EXPECT_EQ(run.format, Format::Influx);
         }},
        {"--port COM1 watch",
         [](const Invocation& run) {
             EXPECT_DOUBLE_EQ(run.intervalSeconds, 1.0);
             // Without --count the field stays empty instead of holding 0, which the parser
             // refuses as a count.
             EXPECT_FALSE(run.count);
         }},
        {"scan --ports all --bauds all",
         [](const Invocation& run) {
             // "all" for ports only sets a flag, because the ports present are not known from the
             // command line; "all" for rates can be expanded at once into the ten codes 2 to 11.
             EXPECT_TRUE(run.allPorts);
             EXPECT_EQ(run.baudCodes, (std::vector<std::uint16_t>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
             // Parities and stations were not given, so the scan covers all three parities and the
             // full range 1 to 247.
             EXPECT_EQ(run.parities, (std::vector<std::uint16_t>{0, 1, 2}));
             EXPECT_EQ(run.firstStation, 1);
             EXPECT_EQ(run.lastStation, 247);
         }},
        {"scan --ports COM1,rtu+tcp://h:4001,COM1 --stations 5-9 --bauds 9600,19200 --parities none,even",
         [](const Invocation& run) {
             // COM1 is named twice and kept once, so three names give two ports. The assertion
             // guards the index below; on failure it leaves only this lambda, and the loop goes on
             // with the next row.
             ASSERT_EQ(run.scanPorts.size(), 2u);
             EXPECT_EQ(run.scanPorts[1].kind, client::Endpoint::Kind::RtuOverTcp);
             EXPECT_EQ(run.firstStation, 5);
             EXPECT_EQ(run.lastStation, 9);
             // The codes match the list above: 9600 is 5 and 19200 is 6.
             EXPECT_EQ(run.baudCodes, (std::vector<std::uint16_t>{5, 6}));
             EXPECT_EQ(run.parities, (std::vector<std::uint16_t>{0, 2}));
         }},
        {"--port COM2 scan --stations 9",
         [](const Invocation& run) {
             // A scan also accepts the common --port, which then fills the list of ports with one
             // entry. A single station is a range with equal ends.
             EXPECT_EQ(run.scanPorts.front().portNumber, 2);
             EXPECT_EQ(run.firstStation, 9);
             EXPECT_EQ(run.lastStation, 9);
         }},
        {"--port COM1 profile apply p.json --with-line",
         [](const Invocation& run) {
             // The command consists of two words, and the file name is the first word after them.
             EXPECT_EQ(run.command, Command::ProfileApply);
             EXPECT_EQ(run.file, "p.json");
             EXPECT_TRUE(run.withLine);
         }},
        {"--port COM1 profile diff -- --odd-name.json", [](const Invocation& run) { EXPECT_EQ(run.file, "--odd-name.json"); }},
        {"--port COM1 --station 0 reset-comm --wait 30",
         [](const Invocation& run) {
             // Station 0 is accepted when it stands alone; in a list with others it is refused, as
             // the rows for wrong input show.
             EXPECT_EQ(run.stations, std::vector<std::uint8_t>{0});
             EXPECT_DOUBLE_EQ(run.waitSeconds, 30);
         }},
        {"--port COM1 --timeout 500 --retries 0 restart",
         [](const Invocation& run) {
             EXPECT_EQ(run.timeoutMs, 500);
             // No retries is a valid request, so 0 must be kept and not be taken for a missing
             // value.
             EXPECT_EQ(run.retries, 0);
         }},
        {"ports --format csv", [](const Invocation& run) { EXPECT_EQ(run.format, Format::Csv); }},
        {"--port /dev/ttyUSB1 --baud auto sniff",
         [](const Invocation& run) {
             EXPECT_EQ(run.command, Command::Sniff);
             // "auto" is a flag beside the line codes, not a code of its own. The wrong-input rows
             // show that read refuses it.
             EXPECT_TRUE(run.autoBaud);
             EXPECT_FALSE(run.listenSeconds.has_value());
             // The stations to listen for are kept apart from the stations to address: without
             // --stations this list is empty, while the other defaults to station 1.
             EXPECT_TRUE(run.listenStations.empty());
         }},
        {"--port COM4 --parity even sniff --format json --output o.jsonl --pcap c.pcap --duration 30 --stations 1,5-6",
         [](const Invocation& run) {
             EXPECT_FALSE(run.autoBaud);
             // Parity can be set without naming a rate, and doing so does not switch on the
             // automatic rate.
             EXPECT_EQ(run.line.parity, 2);
             EXPECT_EQ(run.output, "o.jsonl");
             EXPECT_EQ(run.pcap, "c.pcap");
             EXPECT_EQ(run.listenSeconds, 30.0);
             EXPECT_EQ(run.listenStations, (std::vector<std::uint8_t>{1, 5, 6}));
         }},
        {"--records postgresql://lab@db/records records writes --module 4660 --since 2026-01-01",
         [](const Invocation& run) {
             EXPECT_EQ(run.command, Command::RecordsWrites);
             EXPECT_EQ(run.records, "postgresql://lab@db/records");
             EXPECT_EQ(run.moduleId, 4660);
             EXPECT_EQ(run.since, "2026-01-01");
             // The records commands do not talk to a module, so they must parse without a port.
             EXPECT_FALSE(run.port);
         }},
        {"records due --within 60d", [](const Invocation& run) { EXPECT_EQ(run.withinDays, 60); }},
        {"records show 0", [](const Invocation& run) { EXPECT_EQ(run.moduleId, 0); }},
        {"records set-interval 4660 6",
         [](const Invocation& run) {
             // The two numbers are told apart by position alone: module first, months second.
             EXPECT_EQ(run.moduleId, 4660);
             EXPECT_EQ(run.intervalMonths, 6);
         }},
        {"records add-reference --name Probe --serial RS-1 --certificate C-9 --calibrated-on 2026-01-10 "
         "--valid-until 2027-01-10 --uncertainty 0.05 --k 2.1",
         [](const Invocation& run) {
             EXPECT_EQ(run.newReference.serial, "RS-1");
             EXPECT_EQ(run.newReference.validUntil, "2027-01-10");
             EXPECT_DOUBLE_EQ(run.newReference.expandedUncertainty, 0.05);
             EXPECT_DOUBLE_EQ(run.newReference.coverageFactor, 2.1);
         }},
        {"records export --format csv --output folder", [](const Invocation& run) { EXPECT_EQ(run.output, "folder"); }},
    };
    for (const Case& c : cases) {
        const ParseResult parsed = ParseArguments(Words(c.line));
        // The invocation is only worth checking if the line was accepted, and the parser's own
        // message is printed if it was not.
        ASSERT_EQ(parsed.kind, ParseResult::Kind::Run) << c.line << ": " << parsed.text;
        // The checks inside the lambdas do not know their row; the trace adds the command line to
        // whatever they report.
        SCOPED_TRACE(c.line);
        c.check(parsed.invocation);
    }
}

// A line break or another control character pasted into an argument is quoted escaped: the message
// stays one line and cannot pass for other output.
TEST(Arguments, ControlCharactersInWhatWasTypedAreShownEscaped) {
    // The arguments are given ready split, because Words would break them at the very line breaks
    // under test.
    struct Case {
        std::vector<std::string> args;
        const char* piece;
    };
    // The three rows put the character in an option's value, in an option's name and in a plain
    // word, since each is quoted by a different message. The expected pieces hold a real
    // backslash: the escape character, 0x1B, must appear as the four characters \x1B.
    const Case cases[] = {
        {{"--port", "COM3", "--station", "1\n2", "read", "id"}, "'1\\n2'"},
        {{"--\n\nmv61q-cli: done", "read"}, "--\\n\\nmv61q-cli: done"},
        {{"--port", "COM3", "read", "id\x1b[2J"}, "id\\x1B[2J"},
    };
    for (const Case& c : cases) {
        const ParseResult parsed = ParseArguments(c.args);
        EXPECT_EQ(parsed.kind, ParseResult::Kind::Error);
        EXPECT_EQ(parsed.text.find('\n'), std::string::npos) << parsed.text;
        EXPECT_EQ(parsed.text.find('\x1b'), std::string::npos) << parsed.text;
        // Dropping the argument would also satisfy the two checks above, so the escaped form has
        // to be found in the message.
        EXPECT_NE(parsed.text.find(c.piece), std::string::npos) << parsed.text;
    }
}

// A row fixes only a fragment of the message, so the wording around it can change without touching
// the table.
TEST(Arguments, WrongInputGetsOneLineThatSaysWhatIsWrong) {
    struct Case {
        const char* line;
        const char* piece;
    };
    // Many rows sit just past a limit. 12.8 °C is 128 tenths, one more than the narrow range
    // holds, and 3276.8 °C is 32768, one more than a signed 16-bit number holds, so it is refused
    // even with --wide-offsets. "1e3" and "nan" are there because general number parsers accept
    // them. In a list, one bad entry refuses the whole: 9600,300 does not fall back to 9600.
    const Case cases[] = {
        {"", "no command given"},
        {"frobnicate", "unknown command 'frobnicate'"},
        {"read temperatures", "read needs --port"},
        {"--port COM1 read", "read needs what to read"},
        {"--port COM1 read temps", "'temps' is none of"},
        {"--port COM1 read all extra", "unexpected 'extra'"},
        {"--port COM1 --baud 300 read all", "--baud: the module's rates are"},
        {"--port COM1 --baud 9600x read all", "--baud"},
        {"--port COM1 --parity mark read all", "--parity"},
        {"--port COM1 --stop-bits 1.5 read all", "--stop-bits: 1 or 2"},
        {"--port COM1 --station 1,5 write station 3", "works on one station"},
        {"--port COM1 --station 0,5 read all", "station 0 reaches any module"},
        {"--port COM1 --station 9-5 read all", "runs backwards"},
        {"--port COM1 --station 248 read all", "is not a station"},
        {"--port COM1 --station 1,,2 read all", "is not a station"},
        {"--port COM1 --station -3 read all", "is not a station"},
        {"--port COM1 --timeout 5 read all", "--timeout"},
        {"--port COM1 --retries 11 read all", "--retries"},
        {"--port COM1 --format xml read all", "--format"},
        {"--port COM1 --format influx read all", "influx is for watch"},
        {"--port COM1 write type 9 K", "a channel is 1..8"},
        {"--port COM1 write type 1 X", "K, J, R, S, T, E, B or N"},
        {"--port COM1 write type 1", "write needs type CH|all VALUE"},
        {"--port COM1 write offset 1 0.05", "steps of 0.1"},
        {"--port COM1 write offset 1 1e3", "a number of °C"},
        {"--port COM1 write offset 1 nan", "a number of °C"},
        {"--port COM1 write offset 1 3276.8", "a number of °C"},
        {"--port COM1 write offset 1 12.8", "a number of °C within -12.8..12.7 °C (with --wide-offsets"},
        {"--port COM1 write offset all -12.9", "within -12.8..12.7 °C"},
        {"--port COM1 write offset 1 3276.8 --wide-offsets", "a number of °C"},
        {"--port COM1 write type 1 K --wide-offsets", "--wide-offsets is for write offset"},
        {"--port COM1 write station 0", "1..247"},
        {"--port COM1 write baud 300", "the module's rates are"},
        {"--port COM1 write stop-bits 1.5", "1 or 2"},
        {"--port COM1 write colour red", "is none of type, offset"},
        {"--port COM1 --interval 1 read all", "--interval is not an option of read"},
        {"--port COM1 watch --interval -1", "--interval: seconds"},
        {"--port COM1 watch --count 0", "--count"},
        {"--port COM1 --port COM2 read all", "--port is given twice"},
        {"--bogus", "unknown option --bogus"},
        {"read all --port", "--port needs a value"},
        {"--port COMX read all", "--port: 'COMX'"},
        {"--port ttyUSB0 read all", "a port is COMn"},
        {"scan", "scan needs --ports or --port"},
        {"scan --ports COM1 --stations 10-2", "--stations"},
        {"scan --ports COM1 --bauds 9600,300", "--bauds"},
        {"scan --ports COM1 --parities space", "--parities"},
        {"scan --ports COM1,tcp://h --stations 1-2", "--ports: 'tcp://h'"},
        {"profile", "profile needs save, apply or diff"},
        {"--port COM1 profile save", "profile save needs a FILE"},
        {"--port COM1 restart --with-line", "--with-line is not an option of restart"},
        {"--port COM1 restart --with-line=yes", "--with-line takes no value"},
        {"sniff", "sniff needs --port"},
        {"--port COM1 --baud auto read all", "--baud: the module's rates are"},
        {"--port COM1 sniff extra", "unexpected 'extra'"},
        {"--port COM1 sniff --duration 0", "--duration: seconds, 1..604800"},
        {"--port COM1 sniff --stations 1,300", "--stations: '300' is not a station"},
        {"--port COM1 sniff --pcap=", "--pcap: the file name is empty"},
        {"--port COM1 sniff --interval 1", "--interval is not an option of sniff"},
        {"records", "records needs modules, show, writes"},
        {"records frobnicate", "unknown command 'records frobnicate'"},
        {"records show", "records show needs a module ID"},
        {"records show 65536", "a module ID is 0..65535"},
        {"records show x1", "a module ID is 0..65535"},
        {"records set-interval 1 0", "months, 1..120"},
        {"records set-interval 1 121", "months, 1..120"},
        {"records writes --module -1", "--module: a module ID"},
        {"records writes --since yesterday", "--since: a date YYYY-MM-DD"},
        {"records writes --since 2026-01-01;DROP", "--since"},
        {"records due --within 3651", "--within: days"},
        {"records due --within 30h", "--within: days"},
        {"records modules --within 3", "--within is not an option of records modules"},
        {"records export", "records export needs --format json or --format csv"},
        {"records export --format csv", "it needs --output FOLDER"},
        {"records add-reference --name P", "needs --serial"},
        {"records add-reference --name P --serial S --certificate C --calibrated-on 10.01.2026 --valid-until "
         "2027-01-10 --uncertainty 0.1", "dates are YYYY-MM-DD"},
        {"records add-reference --name P --serial S --certificate C --calibrated-on 2026-01-10 --valid-until "
         "2027-01-10", "needs --uncertainty"},
        {"records add-reference --name P --serial S --certificate C --calibrated-on 2026-01-10 --valid-until "
         "2027-01-10 --uncertainty 0", "over 0 and up to 100"},
        {"records add-reference --name P --serial S --certificate C --calibrated-on 2026-01-10 --valid-until "
         "2027-01-10 --uncertainty 0.1 --k 0.5", "a coverage factor"},
        {"--records= records modules", "--records: empty"},
    };
    for (const Case& c : cases) {
        const ParseResult parsed = ParseArguments(Words(c.line));
        EXPECT_EQ(parsed.kind, ParseResult::Kind::Error) << "'" << c.line << "'";
        // The kind alone would not do: a line can be refused for another reason than the one its
        // row is about, and only the text shows that.
        EXPECT_NE(parsed.text.find(c.piece), std::string::npos) << "'" << c.line << "': " << parsed.text;
        EXPECT_EQ(parsed.text.find('\n'), std::string::npos) << "one line: " << parsed.text;
    }
}

TEST(Arguments, EveryCommandHasACompleteHelp) {
    // Each entry names only the options particular to the command; an empty list means it has just
    // the common ones. The table is kept by hand, so a new command or option has to be added here
    // to be covered.
    const std::vector<std::pair<std::string, std::vector<std::string>>> commands{
        {"ports", {}},
        {"read", {}},
        {"write", {}},
        {"restart", {}},
        {"reset-comm", {"--wait"}},
        {"watch", {"--interval", "--count", "--output"}},
        {"scan", {"--ports", "--stations", "--bauds", "--parities"}},
        {"profile save", {}},
        {"profile apply", {"--with-line"}},
        {"profile diff", {}},
        {"sniff", {"--output", "--pcap", "--duration", "--stations"}},
        {"records modules", {}},
        {"records show", {}},
        {"records writes", {"--module", "--since"}},
        {"records calibrations", {"--module"}},
        {"records due", {"--within"}},
        {"records references", {}},
        {"records add-reference",
         {"--name", "--serial", "--certificate", "--calibrated-on", "--valid-until", "--uncertainty", "--k"}},
        {"records set-interval", {}},
        {"records export", {"--output"}},
    };
    // These must appear in the help of every command, including those such as ports that parse
    // without a --port.
    const std::vector<std::string> everyCommand{"--port", "--baud", "--parity", "--stop-bits", "--station",
                                                "--timeout", "--retries", "--format", "--records"};
    const ParseResult general = ParseArguments({"--help"});
    ASSERT_EQ(general.kind, ParseResult::Kind::Help);
    EXPECT_NE(general.text.find("Exit status: 0 done, 2 bad usage, 3 the port cannot be opened, 4 no answer"),
              std::string::npos);
    for (const auto& [command, options] : commands) {
        // All three forms must give the same kind of result, with the request for help before or
        // after the command. None of them supplies a port or the command's arguments, so help has
        // to win over the complaints about missing input.
        for (const auto& asked : {Words(command + " --help"), Words("help " + command), Words("-h " + command)}) {
            const ParseResult help = ParseArguments(asked);
            ASSERT_EQ(help.kind, ParseResult::Kind::Help) << command << ": " << help.text;
            // Searching backwards from position 0 can only match at the very start, so this is a
            // "starts with" test.
            EXPECT_EQ(help.text.rfind("usage: mv61q-cli [options] " + command, 0), 0u) << help.text;
            // The blank after the name matters: without it "--port" would be found inside
            // "--ports", and "--station" inside "--stations".
            for (const std::string& option : options)
                EXPECT_NE(help.text.find("  " + option + " "), std::string::npos) << command << " lacks " << option;
            for (const std::string& option : everyCommand)
                EXPECT_NE(help.text.find("  " + option + " "), std::string::npos) << command << " lacks " << option;
        }
        // The general help is searched once per command, outside the loop over the three forms,
        // because its text does not depend on them.
        EXPECT_NE(general.text.find("  " + command), std::string::npos) << "the general help lacks " << command;
    }
}

TEST(Arguments, StationLists) {
    struct Case {
        const char* text;
        std::vector<std::uint8_t> stations; // empty: refused
    };
    // The rows fix several rules: a repeated station is kept once, where it first appears, so
    // 5,1-3,2 gives 5, 1, 2, 3; a range must not run backwards; a leading zero is harmless; 0 is
    // valid only alone; and an empty entry, as in "1,", refuses the whole list.
    const Case cases[] = {
        {"1", {1}},
        {"0", {0}},
        {"247", {247}},
        {"1,5,9-12", {1, 5, 9, 10, 11, 12}},
        {"12-9", {}},
        {"5,1-3,2", {5, 1, 2, 3}},
        {"1-247", {}}, // checked below by size
        {"248", {}},
        {"", {}},
        {"1,", {}},
        {"a", {}},
        {"1-", {}},
        {"-1", {}},
        {"01", {1}},
        {"0,1", {}},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that each row starts with an empty text; the last check
        // depends on it.
        std::string error;
        const auto stations = ParseStationList(c.text, error);
        // The conversion to a string makes this compare the characters; two plain pointers would
        // be compared by address.
        if (std::string(c.text) == "1-247") {
            ASSERT_TRUE(stations);
            EXPECT_EQ(stations->size(), 247u);
            // This row's empty list does not mean "refused", so it must not reach the checks
            // below.
            continue;
        }
        // A refusal is turned into an empty list to match the table's notation.
        EXPECT_EQ(stations.value_or(std::vector<std::uint8_t>{}), c.stations) << "'" << c.text << "': " << error;
        // The line above cannot tell a refusal from an accepted list with nothing in it; this one
        // can.
        EXPECT_EQ(stations.has_value(), !c.stations.empty()) << c.text;
        // The error text is set exactly when the list is refused, so a caller may go by either.
        EXPECT_EQ(error.empty(), stations.has_value()) << c.text;
    }
}

} // namespace
} // namespace mv61q::cli
