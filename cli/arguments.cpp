/*
 * Turns the words of a command line into a checked Invocation, a help text or a one-line error.
 * Tables of commands and options drive both the parsing and the help, so a new option starts as a
 * table entry. Parser works in passes that share its members: it sorts arguments into options and
 * words, takes the command from the words, refuses options foreign to that command, then reads the
 * global options and finally the command's own. The first fault ends the run, and a partly filled
 * Invocation is not handed out with it.
 */
#include "arguments.h"

#include "values.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <string_view>

namespace mv61q::cli {

namespace {

using client::Item;

// One row of the option tables. The views point at string literals, which live as long as the
// program, so rows can be copied and pointed to freely.
struct OptionInfo {
    std::string_view name;
    std::string_view value; // empty: a flag
    std::string_view help;
};

// Options every command takes.
constexpr std::array<OptionInfo, 10> GlobalOptions{{
    {"--port", "PORT", "COMn (as the window numbers ports), a device path, tcp://HOST:PORT (Modbus TCP) or "
                       "rtu+tcp://HOST:PORT (RTU over TCP, a serial device server)"},
    {"--baud", "RATE", "line rate: 1200 2400 4800 9600 19200 38400 43000 56000 57600 115200 (default 9600)"},
    {"--parity", "P", "none, odd or even (default none)"},
    {"--stop-bits", "N", "1 or 2 (default 1)"},
    {"--station", "LIST", "the module's station address 1..247 (default 1); read and watch take a list such as "
                          "1,5,9-12; 0 reaches any module alone on the line"},
    {"--timeout", "MS", "time-out of each request in ms (default: from the line rate)"},
    {"--retries", "N", "times a request without answer is sent again, 0..10 (default 1; scan 0)"},
    {"--format", "F", "text, json or csv (watch also influx)"},
    {"--records", "WHERE", "where the records of modules, writes and calibrations are kept: an SQLite file, "
                           "postgresql://USER@HOST/DB (password from ?passfile=FILE or MV61Q_RECORDS_PASSWORD) or "
                           "none (default: the settings file's [Records] Location, else records.sqlite in the data "
                           "folder)"},
    {"--help", "", "this help"},
}};

// One row of the command table. The name is the key that FindCommand compares exactly; for the
// profile and records commands it is two words joined by one blank, the same form FindCommandWords
// builds from two separate arguments.
struct CommandInfo {
    std::string_view name;
    Command command;
    std::string_view usage;
    std::string_view text; // what it does, with examples
    std::vector<OptionInfo> options;
    // Makes Globals refuse the command when --port is absent. It is false for scan although scan
    // opens ports, because scan can take --ports instead and checks for itself that one of the two
    // is there.
    bool needsPort;
};

// Built on the first call and not changed afterwards, so pointers to its rows and to their options
// stay valid for the rest of the program. Parser keeps such a pointer in m_command, and FindOption
// compares rows by address; returning a copy here would break both.
const std::vector<CommandInfo>& Commands() {
    static const std::vector<CommandInfo> commands{
        {"ports", Command::Ports, "ports",
         "Lists the serial ports and their numbers, exactly as the window numbers them (pins included).",
         {}, false},
        {"read", Command::Read,
         "read temperatures|types|offsets|station|baud|parity|stop-bits|id|module-temperature|all",
         "Reads from the module(s) at --station. An open channel reads as \"open\" (null in JSON, an empty field "
         "in CSV).\n  mv61q-cli --port COM3 read temperatures\n  mv61q-cli --port /dev/ttyUSB0 --station 1,5,9-12 "
         "--format json read all",
         {}, true},
        {"write", Command::Write,
         "write type CH|all K|J|R|S|T|E|B|N | offset CH|all VALUE | station N | baud RATE | parity P | stop-bits N",
         "Writes to the module at --station and reads it back; a difference is exit status 6.\nOffsets are in °C, in "
         "steps of 0.1, within -12.8..12.7 °C (--wide-offsets: the whole register, for a module that takes more). "
         "A new station address is written only when no module answers there. A new station, baud rate, parity or stop bits is written, the module restarted if it keeps "
         "its old settings until then, and read back at the new settings; a module that does not answer there is "
         "an error naming the old and new settings.\n  mv61q-cli --port COM3 write type all K\n  mv61q-cli --port "
         "COM3 write offset 2 -1.5\n  mv61q-cli --port COM3 write baud 19200",
         {{"--wide-offsets", "", "write offset: allow -3276.8..3276.7 °C, beyond the offset range -12.8..12.7 °C"}},
         true},
        {"restart", Command::Restart, "restart", "Restarts the module at --station.", {}, true},
        {"reset-comm", Command::ResetComm, "reset-comm [--wait SECONDS]",
         "Sends the communication reset to the module at --station (0: any module); a module takes it only within "
         "2 s of power-up and returns to station 1, 9600 8N1, where it is read back. With --wait the reset is sent "
         "again until the module takes it: start the command, then power the module up.\n  mv61q-cli --port COM3 "
         "--station 0 reset-comm --wait 30",
         {{"--wait", "SECONDS", "keep sending the reset this long (default: one request)"}}, true},
        {"watch", Command::Watch, "watch [--interval SECONDS] [--count N] [--output FILE]",
         "Polls the temperatures of the module(s) at --station, one row per station and poll, written and flushed "
         "as it comes. A pulled adapter is reported, the port opened again when it is back, and the gap shows in "
         "the rows (CSV: the status column). --format influx prints InfluxDB line protocol (for a metrics agent's "
         "exec input). With --count the exit status is that of the last failed poll, if any.\n  mv61q-cli --port "
         "COM3 --station 1,5 watch --interval 2 --format csv --output log.csv",
         {{"--interval", "SECONDS", "time between polls, 0..86400 (default 1; 0: as fast as the line allows)"},
          {"--count", "N", "stop after N polls (default: until interrupted)"},
          {"--output", "FILE", "append the rows to FILE instead of standard output"}},
         true},
        {"scan", Command::Scan, "scan [--ports all|LIST] [--stations A-B] [--bauds LIST|all] [--parities LIST|all]",
         "Finds modules: each station of the range at each line setting, one request per station; several ports "
         "are scanned at the same time. A found module is listed with its port, line settings, station and ID.\n  "
         "mv61q-cli scan --ports all --bauds all\n  mv61q-cli scan --ports COM3,rtu+tcp://10.0.0.9:4001 --stations "
         "1-32",
         {{"--ports", "all|LIST", "ports to scan, comma-separated, or all numbered ports (default: --port)"},
          {"--stations", "A-B", "station range (default 1-247)"},
          {"--bauds", "LIST|all", "rates to try, comma-separated; all: every rate of the module's list with every "
                                  "parity (default: --baud)"},
          {"--parities", "LIST|all", "parities to try (default: --parity, or all with --bauds all)"}},
         false},
        {"profile save", Command::ProfileSave, "profile save FILE",
         "Saves the module's types, offsets, station and line settings to a JSON profile.", {}, true},
        {"profile apply", Command::ProfileApply, "profile apply FILE [--with-line]",
         "Writes the fields of the profile that differ from the module, reads everything back and compares. "
         "Station and line settings are applied only with --with-line (last, and verified at the new settings). "
         "Every field is checked before anything is written (an offset outside -12.8..12.7 °C is refused unless "
         "--wide-offsets); the result lists the fields written and not written.",
         {{"--with-line", "", "also apply the station address, baud rate, parity and stop bits"},
          {"--wide-offsets", "", "allow offsets of -3276.8..3276.7 °C, for a module that takes them"}},
         true},
        {"profile diff", Command::ProfileDiff, "profile diff FILE",
         "Compares the module with a profile without writing; exit status 6 when they differ.", {}, true},
        {"calibrate", Command::Calibrate,
         "calibrate --reference DEG|--reference-channel N [--channels LIST] [--samples N] [--interval S] "
         "[--reference-standard SERIAL] [--ambient DEG] [--operator NAME] [--yes] [--report FILE.pdf|FILE.csv]",
         "Calibrates channels by comparison: with the thermocouples at a known temperature (an ice point, a "
         "dry-block calibrator) or next to a reference channel, waits until every channel is stable (value, drift "
         "and spread shown on a terminal, where Enter starts sampling at once), takes the samples, and computes each channel's new offset = old offset "
         "+ (reference - mean), in steps of 0.1 °C. An open channel, one whose spread is too large and an offset "
         "outside -12.8..12.7 °C are not written and are reported with their reason. Before writing it asks on the "
         "terminal (--yes: write without asking; without a terminal it refuses to start). The offsets are written "
         "channel by channel, each read back, then a few samples show the error that remains. Each channel is "
         "judged: its error as found and as left, the expanded uncertainty U (k = 2) from the reference standard's "
         "certificate, the resolution, the repeatability and the drift, its tolerance and the verdict (pass when "
         "|error| + U <= tolerance, fail when |error| - U > tolerance, else conditional). The certificate (a unique "
         "number on every page) is kept in the records with the calibration. An expired reference standard is "
         "refused unless --allow-expired-reference. Exit status 7 when some channel got no new offset (refused, "
         "not confirmed, not written) or was judged conditional or fail; 4 when the module stopped answering, the "
         "result then naming every channel written and not written.\n  mv61q-cli --port COM3 calibrate --reference "
         "0 --reference-standard ICE-1 --ambient 22.5 --operator \"A. Tech\" --report ice-point.pdf\n  mv61q-cli "
         "--port COM3 calibrate --reference-channel 8 --channels 1-4 --samples 20 --yes --report run.csv",
         {{"--reference", "DEG", "the reference temperature in °C"},
          {"--reference-channel", "N", "or: the mean of this channel's samples is the reference (1..8)"},
          {"--channels", "LIST", "channels to calibrate, e.g. 1,3,5-8 (default: all but the reference channel)"},
          {"--samples", "N", "samples per channel, 1..10000 (default 10)"},
          {"--interval", "SECONDS", "time between samples, 0..3600 (default 1)"},
          {"--window", "SECONDS", "stability: drift and spread over this window, 1..3600 (default 60)"},
          {"--max-drift", "DEG", "stability: most drift in °C per minute (default 0.1)"},
          {"--max-std-dev", "DEG", "stability: most standard deviation in °C (default 0.2)"},
          {"--hold", "SECONDS", "stability: how long every channel must stay within the limits (default 30)"},
          {"--no-wait", "", "sample at once, without waiting for stability"},
          {"--max-spread", "DEG", "no offset for a channel whose samples spread more (std dev, default 0.3)"},
          {"--confirm-samples", "N", "samples at the new offsets to show the remaining error, 0..1000 (default 3)"},
          {"--yes", "", "write the new offsets without asking"},
          {"--report", "FILE", "write the certificate: PDF when FILE ends in .pdf, else CSV"},
          {"--reference-standard", "SERIAL", "the reference standard by its serial number in the records (records "
                                             "add-reference): its certificate's U enters the uncertainty budget; "
                                             "without one no channel is judged"},
          {"--allow-expired-reference", "", "use a reference standard past its validity (the certificate says so)"},
          {"--ambient", "DEG", "the ambient temperature in °C, -50..100, stated on the certificate"},
          {"--operator", "NAME", "who calibrates, stated on the certificate"},
          {"--tolerance-class", "N", "judge against class 1, 2 or 3 of IEC 60584-1 for each channel's type "
                                     "(default 2)"},
          {"--tolerance", "DEG", "or: judge against a fixed ± tolerance in °C, over 0 and up to 100"},
          {"--interval-months", "N", "keep the module's calibration interval in the records, 1..120 (default 12)"}},
         true},
        {"sniff", Command::Sniff,
         "sniff [--output FILE] [--pcap FILE] [--duration SECONDS] [--stations LIST]",
         "Listens to a line that another master (a PLC, a SCADA system) polls, and tells what is asked and "
         "answered, with the register map: temperatures, types, offsets and settings per station, exceptions in "
         "words, requests without an answer, damaged frames and noise. The port is opened for reading only: "
         "nothing is ever sent. Frames are found by their length and CRC, so a USB adapter that delivers bytes "
         "in bursts does not hide them (a warning says when silence cannot be used). --baud auto tries the "
         "module's rates with each parity until good frames are heard. Ctrl-C or --duration ends it and prints "
         "the figures per station (requests, answers, no answers, CRC errors, exceptions, poll period and "
         "answer time, last values) on standard error, in JSON also as the last object.\n  mv61q-cli --port "
         "/dev/ttyUSB1 --baud auto sniff\n  mv61q-cli --port COM4 --baud 19200 --parity even sniff --format json "
         "--output line.jsonl --pcap line.pcap\n  tshark -r line.pcap -o mbrtu.udp.port:502",
         {{"--output", "FILE", "append the rows to FILE instead of standard output"},
          {"--pcap", "FILE", "also write every frame to a capture file (pcap, each frame a UDP datagram to or from "
                             "port 502: tshark -d udp.port==502,mbrtu decodes it); a capture of this tool is "
                             "continued, any other file left alone"},
          {"--duration", "SECONDS", "stop after this long, 1..604800 (default: until interrupted)"},
          {"--stations", "LIST", "show only these stations, e.g. 1,5,9-12 (default: all)"}},
         true},
        {"health", Command::Health, "health [--duration SECONDS] [--interval SECONDS]",
         "Watches the module's channels for a while, then lists per channel the hints found: open circuit, a "
         "reading stuck at one value while the others move, a noisy reading, a reading outside the range of its "
         "thermocouple type, a reading that moves against the others (reversed polarity?). Stuck and reversed need "
         "the temperatures to move during the watch. Exit status 0 when no channel has a hint, 7 when one has.\n"
         "  mv61q-cli --port COM3 health --duration 120 --format json",
         {{"--duration", "SECONDS", "how long to watch, 1..86400 (default 60)"},
          {"--interval", "SECONDS", "time between polls, 0..3600 (default 1)"}},
         true},
        {"records modules", Command::RecordsModules, "records modules",
         "Lists every module seen by its ID: where it was last seen (port, line settings, station, time), its last "
         "calibration and when the next is due (due: within 30 days; overdue; never calibrated).\n  mv61q-cli "
         "records modules\n  mv61q-cli --records postgresql://lab@db.example/mv61q records modules --format csv",
         {}, false},
        {"records show", Command::RecordsShow, "records show ID",
         "Shows one module's record: where it was last seen, its configuration as last read, its writes and its "
         "calibrations (text or json). Exit status 4 when there is no record of it.\n  mv61q-cli records show 4660",
         {}, false},
        {"records writes", Command::RecordsWrites, "records writes [--module ID] [--since DATE]",
         "Lists the writes any of the programs made to modules: time, operating-system user, program, what was "
         "asked (write, profile apply, calibration, ...), port, station, what was written, the value before, the "
         "value read back and the outcome (written, answered, differs, refused, no answer, failed).\n  mv61q-cli "
         "records writes --module 4660 --since 2026-01-01",
         {{"--module", "ID", "only this module's (0..65535)"},
          {"--since", "DATE", "only from this date (YYYY-MM-DD, local time) or time (ISO 8601) on"}},
         false},
        {"records calibrations", Command::RecordsCalibrations, "records calibrations [--module ID]",
         "Lists the calibrations, one row per channel: certificate number, time, module, as-found error, new "
         "offset, as-left error, expanded uncertainty U (k = 2), tolerance and verdict.\n  mv61q-cli records "
         "calibrations --module 4660 --format csv",
         {{"--module", "ID", "only this module's (0..65535)"}}, false},
        {"records due", Command::RecordsDue, "records due [--within DAYS]",
         "Lists the modules whose calibration is overdue, due within the days given (default 30) or that were "
         "never calibrated. Exit status 7 when there is one.\n  mv61q-cli records due --within 60d",
         {{"--within", "DAYS", "days ahead, 0..3650 (\"30\" or \"30d\"; default 30)"}}, false},
        {"records references", Command::RecordsReferences, "records references",
         "Lists the reference standards with their certificates, validity and expanded uncertainty.", {}, false},
        {"records add-reference", Command::RecordsAddReference,
         "records add-reference --name NAME --serial SN --certificate NO --calibrated-on DATE --valid-until DATE "
         "--uncertainty DEG [--k K]",
         "Records a reference standard from its calibration certificate. The same serial number with the same "
         "certificate is refused (exit status 5).\n  mv61q-cli records add-reference --name \"Pt100 probe\" "
         "--serial RS-1 --certificate DKD-1234 --calibrated-on 2026-01-10 --valid-until 2027-01-10 --uncertainty "
         "0.05",
         {{"--name", "NAME", "what it is"},
          {"--serial", "SN", "its serial number"},
          {"--certificate", "NO", "the number of its calibration certificate"},
          {"--calibrated-on", "DATE", "the date of that calibration (YYYY-MM-DD)"},
          {"--valid-until", "DATE", "the end of its validity (YYYY-MM-DD)"},
          {"--uncertainty", "DEG", "the certificate's expanded uncertainty in °C, over 0 and up to 100"},
          {"--k", "K", "the certificate's coverage factor, 1..10 (default 2)"}},
         false},
        {"records set-interval", Command::RecordsSetInterval, "records set-interval ID MONTHS",
         "Sets a module's calibration interval (default 12 months).\n  mv61q-cli records set-interval 4660 6", {},
         false},
        {"records export", Command::RecordsExport, "records export --format json|csv [--output PATH]",
         "Exports every record: as one JSON document (to standard output or FILE), or as CSV files, one per table "
         "(modules, writes, calibrations, calibration_channels, references), into the folder PATH.\n  mv61q-cli "
         "records export --format json --output records.json\n  mv61q-cli records export --format csv --output "
         "records-2026",
         {{"--output", "PATH", "json: a file (default: standard output); csv: a folder, created if need be"}}, false},
    };
    return commands;
}

// The match is exact and case-sensitive, without abbreviations. A null result means an unknown
// name, which FindCommandWords turns into an error and HelpText into the general help.
const CommandInfo* FindCommand(std::string_view name) {
    for (const CommandInfo& info : Commands())
        if (info.name == name)
            return &info;
    return nullptr;
}

// Looks among the global options first, then in the given command's own, or in those of the whole
// table when command is null. Collect needs the null form because the command may come after its
// options on the line. That form returns the first row with the name, so an option shared by
// several commands, such as --interval or --output, must take a value in all of them or in none.
const OptionInfo* FindOption(std::string_view name, const CommandInfo* command) {
    for (const OptionInfo& option : GlobalOptions)
        if (option.name == name)
            return &option;
    for (const CommandInfo& info : Commands()) {
        // Rows are told apart by address, so the pointer passed in must come from Commands()
        // itself and not from a copy of a row.
        if (command != nullptr && &info != command)
            continue;
        for (const OptionInfo& option : info.options)
            if (option.name == name)
                return &option;
    }
    return nullptr;
}

// The words that read accepts and the item each one selects. The error text in Read spells the
// same names out by hand, so a new entry has to be added there and in the usage text too.
const std::array<std::pair<std::string_view, Item>, 10> ItemNames{{
    {"temperatures", Item::Temperatures},
    {"types", Item::Types},
    {"offsets", Item::Offsets},
    {"station", Item::Station},
    {"baud", Item::Baud},
    {"parity", Item::Parity},
    {"stop-bits", Item::StopBits},
    {"id", Item::Id},
    {"module-temperature", Item::ModuleTemperature},
    {"all", Item::All},
}};

// The words that write accepts after the command. Write prints the matched word in its usage
// error, and its switch needs a case for each target listed here, or the value would be left
// unread.
const std::array<std::pair<std::string_view, WriteTarget>, 6> TargetNames{{
    {"type", WriteTarget::Type},
    {"offset", WriteTarget::Offset},
    {"station", WriteTarget::Station},
    {"baud", WriteTarget::Baud},
    {"parity", WriteTarget::Parity},
    {"stop-bits", WriteTarget::StopBits},
}};

// A plain decimal integer in [min, max]: digits only (a leading minus where min < 0), no blanks.
std::optional<long long> Integer(std::string_view text, long long min, long long max) {
    // At most 18 characters are let through, and the largest 18-digit number is below the limit of
    // long long, so the conversion further down cannot overflow. Longer input is refused even if
    // it only has leading zeros.
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    const bool negative = text.front() == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    // A lone minus leaves no digits and is refused, as are a plus sign, a blank or a decimal
    // point: "-12" passes this test, "+12", "1 2" and "1.0" do not.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long long value = 0;
    // The result code is not looked at because it cannot report an error here: the digits have
    // been checked one by one and their number is limited.
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (negative)
        value = -value;
    // Both bounds are inclusive. This is also where a negative number is turned away when the
    // range starts at 0 or above, since the sign alone is accepted earlier.
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

// A decimal number: optional minus, digits, optional point and digits. No exponent, no inf or nan.
std::optional<double> Decimal(std::string_view text) {
    if (text.empty() || text.size() > 32)
        return std::nullopt;
    // Skips a leading minus for the scan only; the conversion below gets the whole text and reads
    // the sign itself.
    std::size_t at = text.front() == '-' ? 1 : 0;
    std::size_t digits = 0;
    bool point = false;
    // This scan is what keeps exponents, "inf" and "nan" out, which from_chars would otherwise
    // accept. A second point ends in the last branch, so "1.2.3" is refused.
    for (std::size_t i = at; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            ++digits;
        else if (text[i] == '.' && !point)
            point = true;
        else
            return std::nullopt;
    }
    // At least one digit is required and the point may not come last: ".5" and "-.5" pass, while
    // "5.", "-" and "." are refused.
    if (digits == 0 || text.back() == '.')
        return std::nullopt;
    double value = 0;
    // from_chars ignores the locale, so the decimal separator is a point on every system. The
    // conversion must use up the whole text; a part left over counts as an error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Returns the module's code for a rate, not the rate. The bound of 10000000 only makes the cast to
// int lossless; whether the rate is one of the module's is decided by BaudCodeOfRate.
std::optional<std::uint16_t> BaudCode(std::string_view text) {
    const auto rate = Integer(text, 1, 10000000);
    return rate ? BaudCodeOfRate(static_cast<int>(*rate)) : std::nullopt;
}

// The codes are not the number of stop bits: "1" gives code 0 and "2" gives code 2. The same codes
// go into the line settings and into the value that write stop-bits sends.
std::optional<std::uint16_t> StopBitsCode(std::string_view text) {
    if (text == "1")
        return std::uint16_t{0};
    if (text == "2")
        return std::uint16_t{2};
    return std::nullopt;
}

// Gives at least one piece, and keeps empty ones: "1,,3" becomes "1", "" and "3", and an empty
// text becomes one empty piece. Callers rely on this to refuse doubled or trailing commas, because
// the empty piece then fails its own check. The pieces are views into the text, which must outlive
// them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    for (;;) {
        const auto at = text.find(separator, from);
        pieces.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos)
            return pieces;
        from = at + 1;
    }
}

// Shown by the errors of --baud, --bauds and write baud. It is only wording: the rates that are
// accepted come from BaudCodeOfRate, so a change to one calls for a change to the other.
const std::string RatesText = "1200, 2400, 4800, 9600, 19200, 38400, 43000, 56000, 57600 or 115200";

// One parse of one command line. The object is used once: Run fills the members step by step and
// takes words away as it goes, so a second Run on the same object would start from leftovers.
class Parser {
public:
    // Keeps a reference, not a copy, so the argument vector must live until Run has returned.
    explicit Parser(const std::vector<std::string>& args) : m_args(args) {}

    // The order of the steps matters. Options are collected before the command is known, because
    // they may stand in front of it, and can be checked against the command only once it has been
    // found. The helpers return false after storing their text in m_error, which is turned into
    // the result here.
    ParseResult Run() {
        if (!Collect())
            return Error(m_error);
        if (!FindCommandWords())
            return Error(m_error);
        // Help is answered before the options are matched to the command and before their values
        // are read, so "read --window 5 --help" still shows the help of read. An unknown option or
        // command has already ended the run by then, even with --help.
        if (m_help)
            return {ParseResult::Kind::Help, {}, HelpText(m_command ? std::string(m_command->name) : std::string())};
        if (m_command == nullptr)
            return Error("no command given (mv61q-cli --help lists them)");
        // Collect accepted any option that some command knows; this refuses those the present
        // command does not take. The later methods can therefore read an option by name without
        // asking whether it belongs to the command. The map is sorted, so with several foreign
        // options the alphabetically first is named.
        for (const auto& [name, value] : m_options) {
            const OptionInfo* option = FindOption(name, m_command);
            if (option == nullptr)
                return Error(name + " is not an option of " + std::string(m_command->name));
        }
        // Must be set before Globals runs, which looks at it to decide on --baud auto, on several
        // stations and on the influx format.
        m_invocation.command = m_command->command;
        if (!Globals() || !CommandArguments())
            return Error(m_error);
        return {ParseResult::Kind::Run, m_invocation, {}};
    }

private:
    ParseResult Error(const std::string& text) { return {ParseResult::Kind::Error, {}, text}; }

    // Always returns false, so that a check can store its text and stop in one statement: "return
    // Fail(...)". In the chains joined by && the first failure also keeps later checks from
    // overwriting the text.
    bool Fail(std::string error) {
        m_error = std::move(error);
        return false;
    }

    // Options (anywhere, value after a blank or '=') and the other words in order.
    bool Collect() {
        bool optionsEnd = false;
        for (std::size_t i = 0; i < m_args.size(); ++i) {
            const std::string& arg = m_args[i];
            // A dash followed by a digit or a point starts a negative number, not an option, so
            // "write offset 2 -1.5" passes -1.5 on as a word. A lone dash and an empty argument
            // are words too, which is why later code still has to deal with empty words.
            if (optionsEnd || arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9') || arg[1] == '.') {
                m_words.push_back(arg);
                continue;
            }
            // After a bare "--" the rest are words, even those that begin with a dash; it lets a
            // profile file whose name starts with a dash be given.
            if (arg == "--") {
                optionsEnd = true;
                continue;
            }
            if (arg == "-h") {
                m_help = true;
                continue;
            }
            const auto equals = arg.find('=');
            // Without an equals sign the position is npos and substr returns the whole argument,
            // so one line serves both "--baud=9600" and "--baud 9600".
            const std::string name = arg.substr(0, equals);
            // The command is not known yet, so the lookup covers the whole table. Here it only
            // settles whether the option exists and whether it takes a value; Run checks the rest.
            const OptionInfo* option = FindOption(name, nullptr);
            if (option == nullptr)
                return Fail("unknown option " + name + " (mv61q-cli --help lists the options)");
            if (name == "--help") {
                m_help = true;
                continue;
            }
            std::string value;
            if (option->value.empty()) {
                if (equals != std::string::npos)
                    return Fail(name + " takes no value");
            } else if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < m_args.size()) {
                // The next argument is taken as it stands, even when it begins with a dash, so
                // "--reference -5" works. The index moves on so that the value is not read again
                // as a word.
                value = m_args[++i];
            } else {
                return Fail(name + " needs a value (" + std::string(option->value) + ")");
            }
            // emplace leaves an existing entry alone and reports it, so a repeated option is an
            // error and not a silent choice between two values. --help and -h do not get this far
            // and may be repeated.
            if (!m_options.emplace(name, value).second)
                return Fail(name + " is given twice");
        }
        return true;
    }

    // Takes the command's one or two words off the front of m_words, so that afterwards only the
    // command's own arguments remain, counted from index 0. No words at all is not a failure here:
    // m_command stays null and Run chooses between the general help and an error.
    bool FindCommandWords() {
        // "help read" is treated like "read --help". Only the first word counts, so a later
        // argument that happens to be "help" stays an argument.
        if (!m_words.empty() && m_words.front() == "help") {
            m_help = true;
            m_words.erase(m_words.begin());
        }
        if (m_words.empty())
            return true;
        std::string name = m_words.front();
        m_words.erase(m_words.begin());
        if (name == "profile" || name == "records") {
            const bool profile = name == "profile";
            if (m_words.empty()) {
                // "profile --help" names no single command, so the help of one member of the group
                // is shown instead of an error about the missing second word.
                if (m_help) {
                    m_command = FindCommand(profile ? "profile save" : "records modules");
                    return true;
                }
                return Fail(profile ? "profile needs save, apply or diff"
                                    : "records needs modules, show, writes, calibrations, due, references, "
                                      "add-reference, set-interval or export");
            }
            // Joins the two words with one blank to form the table key: "records" and "due" become
            // "records due". An unknown second word then fails the lookup below, and the message
            // shows the joined name.
            name += " " + m_words.front();
            m_words.erase(m_words.begin());
        }
        m_command = FindCommand(name);
        if (m_command == nullptr)
            return Fail("unknown command '" + name + "' (mv61q-cli --help lists them)");
        return true;
    }

    // Null means the option was not given; a given flag yields a pointer to an empty string. An
    // empty value such as "--output=" also yields an empty string, so callers that need text must
    // test for it. The pointer stays valid because the map no longer changes after Collect.
    const std::string* Option(const std::string& name) const {
        const auto found = m_options.find(name);
        return found != m_options.end() ? &found->second : nullptr;
    }

    // Reads the options shared by the commands. One that is absent leaves its Invocation field at
    // the default. It runs before the command's own arguments, and Scan and RecordsOptions depend
    // on that, since they look at the port and the format set here.
    bool Globals() {
        Invocation& run = m_invocation;
        if (const auto* port = Option("--port")) {
            const client::ParsedEndpoint parsed = client::ParseEndpoint(*port);
            if (!parsed.endpoint)
                return Fail("--port: " + parsed.error);
            run.port = parsed.endpoint;
        } else if (m_command->needsPort) {
            return Fail(std::string(m_command->name) + " needs --port");
        }
        // The word auto is accepted for sniff alone and leaves the line's baud code as it was.
        // With another command it falls through to the next branch, where it is refused for not
        // being a number.
        if (const auto* baud = Option("--baud"); baud != nullptr && *baud == "auto" && run.command == Command::Sniff) {
            run.autoBaud = true;
        } else if (baud != nullptr) {
            const auto code = BaudCode(*baud);
            if (!code)
                return Fail("--baud: the module's rates are " + RatesText);
            run.line.baud = *code;
        }
        if (const auto* parity = Option("--parity")) {
            const auto code = ParityCodeOfName(*parity);
            if (!code)
                return Fail("--parity: none, odd or even");
            run.line.parity = *code;
        }
        if (const auto* stop = Option("--stop-bits")) {
            const auto code = StopBitsCode(*stop);
            if (!code)
                return Fail("--stop-bits: 1 or 2");
            run.line.stopBits = *code;
        }
        if (const auto* stations = Option("--station")) {
            std::string error;
            const auto list = ParseStationList(*stations, error);
            if (!list)
                return Fail("--station: " + error);
            // Only read and watch loop over stations. The list has its duplicates removed already,
            // so "--station 5,5" counts as one station and is accepted by the other commands as
            // well.
            const bool many = run.command == Command::Read || run.command == Command::Watch;
            if (list->size() > 1 && !many)
                return Fail("--station: " + std::string(m_command->name) + " works on one station");
            run.stations = *list;
        }
        if (const auto* timeout = Option("--timeout")) {
            const auto ms = Integer(*timeout, 10, 600000);
            if (!ms)
                return Fail("--timeout: milliseconds, 10..600000");
            run.timeoutMs = static_cast<int>(*ms);
        }
        if (const auto* retries = Option("--retries")) {
            const auto n = Integer(*retries, 0, 10);
            if (!n)
                return Fail("--retries: 0..10");
            run.retries = static_cast<int>(*n);
        }
        if (const auto* records = Option("--records")) {
            if (records->empty())
                return Fail("--records: empty (an SQLite file, a postgresql:// URL or none)");
            run.records = *records;
        }
        if (const auto* format = Option("--format")) {
            static const std::map<std::string, Format> formats{
                {"text", Format::Text}, {"json", Format::Json}, {"csv", Format::Csv}, {"influx", Format::Influx}};
            const auto found = formats.find(*format);
            if (found == formats.end())
                return Fail("--format: text, json or csv" +
                            std::string(run.command == Command::Watch ? " or influx" : ""));
            // The name influx is known to the table for every command, so it needs this second
            // check: an unknown format and a known one in the wrong place get different messages.
            if (found->second == Format::Influx && run.command != Command::Watch)
                return Fail("--format influx is for watch");
            run.format = found->second;
        }
        return true;
    }

    // Checks that exactly count words are left. Callers run it before they index m_words, so with
    // count 1 the access to m_words[0] is known to be valid.
    bool Words(std::size_t count, const std::string& what) {
        if (m_words.size() == count)
            return true;
        if (m_words.size() < count)
            return Fail(std::string(m_command->name) + " needs " + what + " (usage: " + std::string(m_command->usage) +
                        ")");
        // Names the first surplus word: for "read types offsets" the count is 1 and m_words[1],
        // "offsets", is quoted.
        return Fail("unexpected '" + m_words[count] + "' after " + std::string(m_command->name) + " " + what);
    }

    // Checks the number of words first and then the command's options, joined by && so that the
    // first fault is the one reported. The switch has no default branch, which lets a compiler
    // warn when a new Command value has no case here.
    bool CommandArguments() {
        switch (m_invocation.command) {
        case Command::Ports:
        case Command::Restart:
            return Words(0, "nothing more");
        case Command::Read:
            return Read();
        case Command::Write:
            return Write();
        case Command::ResetComm:
            return Words(0, "nothing more") && ResetComm();
        case Command::Watch:
            return Words(0, "nothing more") && Watch();
        case Command::Scan:
            return Words(0, "nothing more") && Scan();
        case Command::Calibrate:
            return Words(0, "nothing more") && Calibrate();
        case Command::Health:
            return Words(0, "nothing more") && Health();
        case Command::Sniff:
            return Words(0, "nothing more") && Sniff();
        case Command::RecordsModules:
        case Command::RecordsReferences:
            return Words(0, "nothing more");
        case Command::RecordsShow:
            return Words(1, "a module ID") && ModuleId(m_words[0], "records show");
        case Command::RecordsSetInterval:
            return Words(2, "a module ID and a number of months") && ModuleId(m_words[0], "records set-interval") &&
                   Months(m_words[1]);
        case Command::RecordsWrites:
        case Command::RecordsCalibrations:
        case Command::RecordsDue:
        case Command::RecordsAddReference:
        case Command::RecordsExport:
            return Words(0, "nothing more") && RecordsOptions();
        case Command::ProfileSave:
        case Command::ProfileApply:
        case Command::ProfileDiff:
            if (!Words(1, "a FILE"))
                return false;
            if (m_words[0].empty())
                return Fail("the profile file name is empty");
            m_invocation.file = m_words[0];
            // The three profile commands share this code. Reading both flags for each is harmless,
            // because Run has already refused them for commands whose table row lacks them.
            m_invocation.withLine = Option("--with-line") != nullptr;
            m_invocation.wideOffsets = Option("--wide-offsets") != nullptr;
            return true;
        }
        return true;
    }

    bool Read() {
        if (!Words(1, "what to read"))
            return false;
        for (const auto& [name, item] : ItemNames) {
            if (m_words[0] == name) {
                m_invocation.item = item;
                return true;
            }
        }
        return Fail("read: '" + m_words[0] + "' is none of temperatures, types, offsets, station, baud, parity, "
                                             "stop-bits, id, module-temperature, all");
    }

    // Fills the channel list for write type and write offset: "all" gives 1 to 8, a number gives a
    // list of one. Lists and ranges are not accepted here, unlike in calibrate's --channels.
    bool Channels(const std::string& text) {
        if (text == "all") {
            m_invocation.channels = {1, 2, 3, 4, 5, 6, 7, 8};
            return true;
        }
        const auto channel = Integer(text, 1, 8);
        if (!channel)
            return Fail("write: a channel is 1..8 or all, not '" + text + "'");
        m_invocation.channels = {static_cast<int>(*channel)};
        return true;
    }

    bool Write() {
        // The target word must be known before the expected number of words is, so Words cannot be
        // called first; this test protects the access to m_words[0] below.
        if (m_words.empty())
            return Fail("write needs what to write (usage: " + std::string(m_command->usage) + ")");
        const auto target = std::find_if(TargetNames.begin(), TargetNames.end(),
                                         [&](const auto& entry) { return entry.first == m_words[0]; });
        if (target == TargetNames.end())
            return Fail("write: '" + m_words[0] + "' is none of type, offset, station, baud, parity, stop-bits");
        Invocation& run = m_invocation;
        run.target = target->second;
        run.wideOffsets = Option("--wide-offsets") != nullptr;
        if (run.wideOffsets && run.target != WriteTarget::Offset)
            return Fail("--wide-offsets is for write offset");
        const bool perChannel = run.target == WriteTarget::Type || run.target == WriteTarget::Offset;
        // Type and offset take a channel and a value, three words with the target; the other
        // targets take two. In both cases the value is the last word, which the switch relies on.
        if (!Words(perChannel ? 3 : 2, perChannel ? std::string(target->first) + " CH|all VALUE" : "a value"))
            return false;
        const std::string& value = m_words.back();
        switch (run.target) {
        case WriteTarget::Type: {
            // The length is tested first, so that an empty argument does not reach value[0] and
            // "KJ" is not taken for K.
            const auto code = value.size() == 1 ? TypeCodeOfLetter(value[0]) : std::nullopt;
            if (!code)
                return Fail("write type: K, J, R, S, T, E, B or N, not '" + value + "'");
            run.value = *code;
            return Channels(m_words[1]);
        }
        case WriteTarget::Offset: {
            const auto celsius = Decimal(value);
            // Two limits apply in turn: the conversion to tenths has to succeed, and without
            // --wide-offsets the result must also lie in the normal offset range. The optional is
            // tested before it is read, so input that is not a number ends in the same message.
            const auto tenths = celsius ? CelsiusToTenths(*celsius) : std::nullopt;
            if (!tenths || (!run.wideOffsets && !OffsetInRange(*tenths)))
                return Fail(std::string("write offset: a number of °C within ") + OffsetRangeText +
                            " (with --wide-offsets -3276.8..3276.7, for a module that takes it), not '" + value + "'");
            // Refuses a value between two steps instead of rounding it: 0.25 is 2.5 tenths, half a
            // step from any whole number. The small margin is needed because a decimal such as 0.1
            // has no exact binary form, so the product may miss the whole number by a tiny amount.
            if (std::abs(*celsius * 10.0 - *tenths) > 1e-6)
                return Fail("write offset: offsets are set in steps of 0.1 °C, not '" + value + "'");
            // The signed tenths are stored as their 16-bit two's complement pattern: -1.5 °C is
            // -15 tenths and becomes 65521. Whoever reads the value back must convert it to a
            // signed 16-bit number first.
            run.value = static_cast<std::uint16_t>(*tenths);
            return Channels(m_words[1]);
        }
        case WriteTarget::Station: {
            // Station 0 is refused here although --station accepts it: it can address a module but
            // cannot be given to one as its new address.
            const auto station = Integer(value, FirstStation, LastStation);
            if (!station)
                return Fail("write station: a station address is 1..247, not '" + value + "'");
            run.value = static_cast<std::uint16_t>(*station);
            return true;
        }
        case WriteTarget::Baud: {
            const auto code = BaudCode(value);
            if (!code)
                return Fail("write baud: the module's rates are " + RatesText);
            run.value = *code;
            return true;
        }
        case WriteTarget::Parity: {
            const auto code = ParityCodeOfName(value);
            if (!code)
                return Fail("write parity: none, odd or even");
            run.value = *code;
            return true;
        }
        case WriteTarget::StopBits: {
            const auto code = StopBitsCode(value);
            if (!code)
                return Fail("write stop-bits: 1 or 2");
            run.value = *code;
            return true;
        }
        }
        return true;
    }

    // Fractions of a second are allowed and 0 is valid. Without --wait the field keeps its
    // default, which the help describes as a single request.
    bool ResetComm() {
        if (const auto* wait = Option("--wait")) {
            const auto seconds = Decimal(*wait);
            if (!seconds || *seconds < 0 || *seconds > 3600)
                return Fail("--wait: seconds, 0..3600");
            m_invocation.waitSeconds = *seconds;
        }
        return true;
    }

    bool Watch() {
        Invocation& run = m_invocation;
        if (const auto* interval = Option("--interval")) {
            const auto seconds = Decimal(*interval);
            if (!seconds || *seconds < 0 || *seconds > 86400)
                return Fail("--interval: seconds, 0..86400");
            run.intervalSeconds = *seconds;
        }
        if (const auto* count = Option("--count")) {
            // The upper limit keeps the number well within long long, so it is stored without a
            // narrowing cast, unlike the other counts.
            const auto n = Integer(*count, 1, 1000000000000LL);
            if (!n)
                return Fail("--count: a number of polls from 1");
            run.count = *n;
        }
        if (const auto* output = Option("--output")) {
            if (output->empty())
                return Fail("--output: the file name is empty");
            run.output = *output;
        }
        return true;
    }

    // A decimal option within [min, max]; absent leaves `value` as it is.
    bool DecimalOption(const std::string& name, double min, double max, double& value, const std::string& what) {
        // An absent option counts as success and leaves the target untouched. Callers use this in
        // two ways: they pass an Invocation field to keep its default, or a local preset to a
        // value that shows nothing was given.
        const auto* text = Option(name);
        if (text == nullptr)
            return true;
        const auto number = Decimal(*text);
        // Both limits belong to the range. Where zero itself must be refused, as for --tolerance
        // and --uncertainty, the caller passes 0 as the minimum and tests for it afterwards.
        if (!number || *number < min || *number > max)
            return Fail(name + ": " + what);
        value = *number;
        return true;
    }

    // Works like DecimalOption but builds its message from the limits. The limits must fit in an
    // int, since the accepted number is cast to one without a further check.
    bool IntegerOption(const std::string& name, long long min, long long max, int& value) {
        const auto* text = Option(name);
        if (text == nullptr)
            return true;
        const auto number = Integer(*text, min, max);
        if (!number)
            return Fail(name + ": " + std::to_string(min) + ".." + std::to_string(max));
        value = static_cast<int>(*number);
        return true;
    }

    bool Calibrate() {
        Invocation& run = m_invocation;
        const auto* reference = Option("--reference");
        const auto* referenceChannel = Option("--reference-channel");
        // The two tests are equal when both options are missing or both are given, so one
        // comparison refuses either case. Past this point exactly one of them is set, which the if
        // and else below depend on.
        if ((reference == nullptr) == (referenceChannel == nullptr))
            return Fail("calibrate needs either --reference DEG or --reference-channel N");
        if (reference != nullptr) {
            run.reference = Decimal(*reference);
            if (!run.reference || *run.reference < -300 || *run.reference > 2000)
                return Fail("--reference: a temperature in °C, -300..2000");
        } else {
            const auto channel = Integer(*referenceChannel, 1, 8);
            if (!channel)
                return Fail("--reference-channel: a channel 1..8");
            run.referenceChannel = static_cast<int>(*channel);
        }
        if (const auto* channels = Option("--channels")) {
            for (std::string_view piece : Split(*channels, ',')) {
                // A piece is a channel or a range, split at its first dash. "5-8" gives 5 and 8;
                // "3" has no dash and serves as both ends. For "5-" or "-3" one side is empty,
                // which Integer refuses.
                const auto dash = piece.find('-');
                const auto first = Integer(piece.substr(0, dash), 1, 8);
                const auto last = dash == std::string_view::npos ? first : Integer(piece.substr(dash + 1), 1, 8);
                if (!first || !last || *last < *first)
                    return Fail("--channels: '" + std::string(piece) + "' is not a channel 1..8 or a range such as 5-8");
                // Channels keep the order in which they were typed and appear once: "3,1-4" gives
                // 3, 1, 2, 4.
                for (long long channel = *first; channel <= *last; ++channel)
                    if (std::find(run.channels.begin(), run.channels.end(), channel) == run.channels.end())
                        run.channels.push_back(static_cast<int>(channel));
            }
            // A channel cannot be compared with itself, so naming the reference channel in the
            // list is an error rather than being dropped quietly. The default list below leaves it
            // out instead.
            if (run.referenceChannel && std::find(run.channels.begin(), run.channels.end(), *run.referenceChannel) !=
                                            run.channels.end())
                return Fail("--channels: channel " + std::to_string(*run.referenceChannel) +
                            " is the reference channel");
        } else {
            // The comparison is between an int and an optional. An empty optional equals no
            // number, so with a typed reference all eight channels are taken; with reference
            // channel 8 the list is 1 to 7.
            for (int channel = 1; channel <= 8; ++channel)
                if (channel != run.referenceChannel)
                    run.channels.push_back(channel);
        }
        run.noWait = Option("--no-wait") != nullptr;
        run.yes = Option("--yes") != nullptr;
        if (const auto* report = Option("--report")) {
            if (report->empty())
                return Fail("--report: the file name is empty");
            run.report = *report;
        }
        if (!CalibrationCertificate())
            return false;
        // Each call leaves its default in place when the option is absent, and the chain stops at
        // the first bad value, so the order here decides which of several faults is reported.
        return IntegerOption("--samples", 1, 10000, run.samples) &&
               IntegerOption("--confirm-samples", 0, 1000, run.confirmSamples) &&
               DecimalOption("--interval", 0, 3600, run.intervalSeconds, "seconds, 0..3600") &&
               DecimalOption("--window", 1, 3600, run.windowSeconds, "seconds, 1..3600") &&
               DecimalOption("--max-drift", 0, 1000, run.maxDriftPerMinute, "°C per minute, 0..1000") &&
               DecimalOption("--max-std-dev", 0, 1000, run.maxStdDev, "°C, 0..1000") &&
               DecimalOption("--hold", 0, 86400, run.holdSeconds, "seconds, 0..86400") &&
               DecimalOption("--max-spread", 0, 1000, run.maxSpread, "°C, 0..1000");
    }

    // What calibrate's certificate states and how it judges.
    bool CalibrationCertificate() {
        Invocation& run = m_invocation;
        if (const auto* serial = Option("--reference-standard")) {
            if (serial->empty() || serial->size() > 200)
                return Fail("--reference-standard: a serial number, 1..200 characters");
            run.referenceStandard = *serial;
        }
        run.allowExpiredReference = Option("--allow-expired-reference") != nullptr;
        if (const auto* name = Option("--operator")) {
            if (name->empty() || name->size() > 200)
                return Fail("--operator: a name, 1..200 characters");
            run.operatorName = *name;
        }
        // The two options are rival ways to set the same limit. Given together they are refused,
        // so that no hidden rule decides which one judges the channels.
        if (Option("--tolerance-class") != nullptr && Option("--tolerance") != nullptr)
            return Fail("give either --tolerance-class N or --tolerance DEG");
        // Locals receive the numbers first, because the Invocation should show whether an option
        // was given at all. The starting values of the class and the months, 0, lie outside their
        // accepted ranges and so mean "not given".
        double ambient = 0;
        double tolerance = -1;
        int toleranceClass = 0;
        int months = 0;
        if (!DecimalOption("--ambient", -50, 100, ambient, "°C, -50..100") ||
            !DecimalOption("--tolerance", 0, 100, tolerance, "°C, over 0 and up to 100") ||
            !IntegerOption("--tolerance-class", 1, 3, toleranceClass) ||
            !IntegerOption("--interval-months", 1, 120, months))
            return false;
        // DecimalOption lets 0 through as its lower limit, but a tolerance of zero is not allowed.
        // The option is looked up again because the starting value of -1 would otherwise fail this
        // test when nothing was typed.
        if (Option("--tolerance") != nullptr && tolerance <= 0)
            return Fail("--tolerance: °C, over 0 and up to 100");
        // Here the number cannot serve as the sign of absence, since 0 °C is a valid ambient
        // temperature; the option itself has to be asked.
        if (Option("--ambient") != nullptr)
            run.ambient = ambient;
        if (Option("--tolerance") != nullptr)
            run.tolerance = tolerance;
        if (toleranceClass != 0)
            run.toleranceClass = toleranceClass;
        if (months != 0)
            run.calibrationInterval = months;
        return true;
    }

    // Shared by the word after records show and records set-interval and by the --module option;
    // what is only the start of the message. The range is that of a 16-bit register, and ID 0 is
    // accepted as a real ID.
    bool ModuleId(const std::string& text, const std::string& what) {
        const auto id = Integer(text, 0, 65535);
        if (!id)
            return Fail(what + ": a module ID is 0..65535, not '" + text + "'");
        m_invocation.moduleId = static_cast<int>(*id);
        return true;
    }

    // Uses the same range, 1 to 120, as calibrate's --interval-months, but stores the result in
    // another field; the two limits should stay equal if one is changed.
    bool Months(const std::string& text) {
        const auto months = Integer(text, 1, 120);
        if (!months)
            return Fail("records set-interval: months, 1..120, not '" + text + "'");
        m_invocation.intervalMonths = static_cast<int>(*months);
        return true;
    }

    // YYYY-MM-DD, or that with a time (ISO 8601); checked for its shape here, for the calendar later.
    static bool DateShaped(std::string_view text) {
        // The length is tested first, so the accesses at positions 4 and 7 stay inside the text.
        if (text.size() < 10 || text.size() > 40 || text[4] != '-' || text[7] != '-')
            return false;
        // Only the characters are checked, not their order, so "2026-13-45" passes and is left to
        // the later calendar check. A blank is not in the set: a time has to follow the date with
        // a T, as in "2026-01-01T10:00".
        return std::all_of(text.begin(), text.end(), [](char c) {
            return (c >= '0' && c <= '9') || c == '-' || c == ':' || c == 'T' || c == '.' || c == '+' || c == 'Z';
        });
    }

    // Serves five records commands at once. Run has already refused options the command does not
    // take, so those that belong to the others are simply absent and their blocks are skipped.
    bool RecordsOptions() {
        Invocation& run = m_invocation;
        if (const auto* module = Option("--module"); module != nullptr && !ModuleId(*module, "--module"))
            return false;
        if (const auto* since = Option("--since")) {
            if (!DateShaped(*since))
                return Fail("--since: a date YYYY-MM-DD or an ISO 8601 time, not '" + *since + "'");
            run.since = *since;
        }
        if (const auto* within = Option("--within")) {
            std::string days = *within;
            // Removes one trailing d, so "60d" and "60" both give 60. A bare "d" leaves an empty
            // text and "30dd" leaves "30d", and Integer refuses both.
            if (!days.empty() && days.back() == 'd')
                days.pop_back();
            const auto n = Integer(days, 0, 3650);
            if (!n)
                return Fail("--within: days, 0..3650 (30 or 30d)");
            run.withinDays = static_cast<int>(*n);
        }
        if (const auto* output = Option("--output")) {
            if (output->empty())
                return Fail("--output: the name is empty");
            run.output = *output;
        }
        if (run.command == Command::RecordsExport) {
            // The option itself is looked up because the format field alone cannot tell a default
            // from a choice. Influx does not need a test here, since Globals has refused it
            // already.
            if (Option("--format") == nullptr || run.format == Format::Text)
                return Fail("records export needs --format json or --format csv");
            // Several files cannot share standard output, so CSV needs a folder. JSON is one
            // document and may leave the output empty.
            if (run.format == Format::Csv && run.output.empty())
                return Fail("records export --format csv writes one file per table: it needs --output FOLDER");
        }
        if (run.command != Command::RecordsAddReference)
            return true;
        auto& reference = run.newReference;
        // Pairs each required option with the field it fills, so one loop can check presence and
        // length for all five. The pointers refer to fields of m_invocation and are used only
        // within this call.
        const std::pair<const char*, std::string*> texts[] = {{"--name", &reference.name},
                                                              {"--serial", &reference.serial},
                                                              {"--certificate", &reference.certificate},
                                                              {"--calibrated-on", &reference.calibratedOn},
                                                              {"--valid-until", &reference.validUntil}};
        for (const auto& [name, field] : texts) {
            const auto* value = Option(name);
            if (value == nullptr || value->empty() || value->size() > 200)
                return Fail(std::string("records add-reference needs ") + name + " (1..200 characters)");
            *field = *value;
        }
        // Exactly ten characters are required, which rules out a time after the date; --since
        // allows one.
        for (const std::string* date : {&reference.calibratedOn, &reference.validUntil})
            if (date->size() != 10 || !DateShaped(*date))
                return Fail("records add-reference: dates are YYYY-MM-DD, not '" + *date + "'");
        if (Option("--uncertainty") == nullptr)
            return Fail("records add-reference needs --uncertainty DEG (the certificate's expanded uncertainty)");
        // The preset is not needed to detect a missing option, which the test above has done; it
        // only keeps the field from holding a plausible number if the parse fails. Zero passes
        // DecimalOption and is refused afterwards.
        reference.expandedUncertainty = -1;
        if (!DecimalOption("--uncertainty", 0, 100, reference.expandedUncertainty, "°C, over 0 and up to 100") ||
            !DecimalOption("--k", 1, 10, reference.coverageFactor, "a coverage factor, 1..10"))
            return false;
        if (reference.expandedUncertainty <= 0)
            return Fail("--uncertainty: °C, over 0 and up to 100");
        return true;
    }

    bool Health() {
        Invocation& run = m_invocation;
        return DecimalOption("--duration", 1, 86400, run.durationSeconds, "seconds, 1..86400") &&
               DecimalOption("--interval", 0, 3600, run.intervalSeconds, "seconds, 0..3600");
    }

    bool Sniff() {
        Invocation& run = m_invocation;
        double seconds = 0;
        if (!DecimalOption("--duration", 1, 604800, seconds, "seconds, 1..604800"))
            return false;
        // The duration is stored only when it was typed, so that an untouched field can stand for
        // listening until interrupted.
        if (Option("--duration") != nullptr)
            run.listenSeconds = seconds;
        // Treats both file options alike by pairing each name with the address of its field. An
        // empty name is an error, while an absent option leaves the field as it was.
        for (const auto& [name, file] : {std::pair{"--output", &run.output}, std::pair{"--pcap", &run.pcap}}) {
            if (const auto* value = Option(name); value != nullptr && value->empty())
                return Fail(std::string(name) + ": the file name is empty");
            else if (value != nullptr)
                *file = *value;
        }
        // The same list syntax as --station, with the same rule for station 0. It goes into a
        // field of its own because it only selects which stations are shown; scan's option of the
        // same name takes a single range instead.
        if (const auto* stations = Option("--stations")) {
            std::string error;
            const auto list = ParseStationList(*stations, error);
            if (!list)
                return Fail("--stations: " + error);
            run.listenStations = *list;
        }
        return true;
    }

    // Collects ports, stations, rates and parities into separate lists. A rate or parity list that
    // stays empty means that the option was not given; the help names --baud and --parity as the
    // values used then.
    bool Scan() {
        Invocation& run = m_invocation;
        if (const auto* ports = Option("--ports")) {
            if (*ports == "all") {
                // The port list is left empty and only the flag is set, because the ports present
                // are not known while parsing.
                run.allPorts = true;
            } else {
                for (std::string_view piece : Split(*ports, ',')) {
                    const client::ParsedEndpoint parsed = client::ParseEndpoint(piece);
                    if (!parsed.endpoint)
                        return Fail("--ports: " + parsed.error);
                    if (std::find(run.scanPorts.begin(), run.scanPorts.end(), *parsed.endpoint) == run.scanPorts.end())
                        run.scanPorts.push_back(*parsed.endpoint);
                }
            }
        } else if (run.port) {
            // Reached only without --ports. When both options are given, --ports decides and
            // --port is not added to its list.
            run.scanPorts.push_back(*run.port);
        } else {
            return Fail("scan needs --ports or --port");
        }
        if (const auto* stations = Option("--stations")) {
            // Accepts one station or one range, not a list: for "1,5" there is no dash, and
            // Integer refuses the comma. "1-32" gives 1 and 32, "7" gives 7 for both ends. Station
            // 0 is outside the limits.
            const auto dash = stations->find('-');
            const auto first = Integer(stations->substr(0, dash), FirstStation, LastStation);
            const auto last = dash == std::string::npos ? first : Integer(stations->substr(dash + 1), FirstStation, LastStation);
            if (!first || !last || *last < *first)
                return Fail("--stations: a range A-B within 1-247");
            run.firstStation = static_cast<std::uint16_t>(*first);
            run.lastStation = static_cast<std::uint16_t>(*last);
        }
        bool allRates = false;
        if (const auto* bauds = Option("--bauds")) {
            allRates = *bauds == "all";
            // With "all" an empty list is looped over, so the word itself is not checked as a
            // rate; the codes are added by the next block instead.
            for (std::string_view piece : allRates ? std::vector<std::string_view>{} : Split(*bauds, ',')) {
                const auto code = BaudCode(piece);
                if (!code)
                    return Fail("--bauds: the module's rates are " + RatesText + ", or all");
                if (std::find(run.baudCodes.begin(), run.baudCodes.end(), *code) == run.baudCodes.end())
                    run.baudCodes.push_back(*code);
            }
            // Walks the code table and keeps the codes that have a rate, so an entry without one
            // is not tried. It follows the table by itself when a rate is added there.
            if (allRates)
                for (std::uint16_t code = 0; code < BaudRateByCode.size(); ++code)
                    if (BaudRateOfCode(code))
                        run.baudCodes.push_back(code);
        }
        const auto* parities = Option("--parities");
        // Trying all rates includes all parities unless --parities narrows them. So "--bauds all"
        // alone tries three parities at each rate, and "--bauds all --parities even" tries one.
        if ((parities != nullptr && *parities == "all") || (parities == nullptr && allRates)) {
            run.parities = {0, 1, 2};
        } else if (parities != nullptr) {
            for (std::string_view piece : Split(*parities, ',')) {
                const auto code = ParityCodeOfName(piece);
                if (!code)
                    return Fail("--parities: none, odd, even, or all");
                if (std::find(run.parities.begin(), run.parities.end(), *code) == run.parities.end())
                    run.parities.push_back(*code);
            }
        }
        return true;
    }

    const std::vector<std::string>& m_args;
    // Starts as all the arguments that are not options; FindCommandWords removes the command from
    // the front, and the methods after it see only its arguments.
    std::vector<std::string> m_words;
    // Option name, dashes included, to value as typed; a flag is stored with an empty value.
    // Numbers are converted only later, when the command and so the meaning of the option are
    // known.
    std::map<std::string, std::string> m_options;
    // Points into the table of Commands() and is not owned. Null until FindCommandWords has found
    // a command; Globals and the methods after it use it without a test, because Run stops before
    // them when it is null.
    const CommandInfo* m_command = nullptr;
    bool m_help = false;
    Invocation m_invocation;
    std::string m_error;
};

// A template through auto, because the global options are a std::array and a command's are a
// std::vector; both hold the same row type.
void AppendOptions(std::string& text, const auto& options) {
    for (const OptionInfo& option : options) {
        std::string left = "  " + std::string(option.name);
        if (!option.value.empty())
            left += " " + std::string(option.value);
        // Pads the left column to 24 characters so that the descriptions line up. A longer one
        // gets two blanks instead: "  --baud RATE" has 13 characters and is filled to 24, while "
        // --reference-standard SERIAL" has 29 and becomes 31.
        left.resize(std::max<std::size_t>(left.size() + 2, 24), ' ');
        text += left + std::string(option.help) + "\n";
    }
}

} // namespace

namespace {

// The error quotes what was typed; a control character in it (a line break pasted into an argument)
// is shown escaped, so that the message stays the one line it promises and cannot fake other output.
std::string Printable(const std::string& text) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string shown;
    for (const char c : text) {
        // char may be signed, so the bytes of a UTF-8 character such as the degree sign could be
        // negative and would look like control characters in the next test. As unsigned values
        // they are 0x80 or above and pass through unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
        } else if (c == '\n') {
            shown += "\\n";
        } else {
            shown += "\\x";
            // The byte is written as two hex digits, high half first: a tab, 0x09, is shown as
            // \x09 and an escape character as \x1B.
            shown += Hex[byte >> 4];
            shown += Hex[byte & 0xF];
        }
    }
    return shown;
}

} // namespace

ParseResult ParseArguments(const std::vector<std::string>& args) {
    ParseResult result = Parser(args).Run();
    // Only errors are escaped. The help text has line breaks of its own that must survive, and it
    // is built from the tables, not from what was typed.
    if (result.kind == ParseResult::Kind::Error)
        result.text = Printable(result.text);
    return result;
}

// Returns the stations in typed order without duplicates: "1,5,9-12" gives 1, 5, 9, 10, 11, 12. A
// list that is returned has at least one entry, because an empty text gives one empty piece, which
// is refused. The error text is set only on failure and carries no option name, so callers put
// theirs in front.
std::optional<std::vector<std::uint8_t>> ParseStationList(const std::string& text, std::string& error) {
    std::vector<std::uint8_t> stations;
    // The number is compared before it is narrowed. The cast to one byte loses nothing, since the
    // pieces have been limited to LastStation.
    const auto add = [&](long long station) {
        if (std::find(stations.begin(), stations.end(), station) == stations.end())
            stations.push_back(static_cast<std::uint8_t>(station));
    };
    for (std::string_view piece : Split(text, ',')) {
        const auto dash = piece.find('-');
        // Starts at 0, not at FirstStation, so that a single 0 can address any module. Where a
        // real address is needed, as in write station, another check with FirstStation is used.
        const auto first = Integer(piece.substr(0, dash), 0, LastStation);
        const auto last = dash == std::string_view::npos ? first : Integer(piece.substr(dash + 1), 0, LastStation);
        if (!first || !last) {
            error = "'" + std::string(piece) + "' is not a station 0..247 or a range such as 9-12";
            return std::nullopt;
        }
        if (*last < *first) {
            error = "the range '" + std::string(piece) + "' runs backwards";
            return std::nullopt;
        }
        for (long long station = *first; station <= *last; ++station)
            add(station);
    }
    // Checked after the whole list is built, so that it also catches a 0 that came from a range
    // such as "0-3". "0,0" is accepted, because the duplicate has been dropped and one entry
    // remains.
    if (stations.size() > 1 && std::find(stations.begin(), stations.end(), 0) != stations.end()) {
        error = "station 0 reaches any module and cannot be combined with others";
        return std::nullopt;
    }
    return stations;
}

std::string HelpText(const std::string& command) {
    std::string text;
    // An empty name and an unknown one both lead to the general help below, so the function always
    // returns a usable text and needs no error path.
    if (const CommandInfo* info = command.empty() ? nullptr : FindCommand(command)) {
        text = "usage: mv61q-cli [options] " + std::string(info->usage) + "\n\n" + std::string(info->text) + "\n";
        if (!info->options.empty()) {
            text += "\nOptions of " + std::string(info->name) + ":\n";
            AppendOptions(text, info->options);
        }
        text += "\nOptions of every command:\n";
        AppendOptions(text, GlobalOptions);
        return text;
    }
    text = "usage: mv61q-cli [--port PORT] [--baud 9600] [--parity none|odd|even] [--stop-bits 1|2] [--station 1]\n"
           "                 [--timeout MS] [--retries N] [--format text|json|csv] COMMAND ...\n\n"
           "Reads, writes, watches and finds MV61Q thermocouple modules over Modbus RTU (serial or TCP).\n\n"
           "Commands:\n";
    // The list of commands is taken from the table, so a new command shows up by itself. The exit
    // statuses further down are plain text and have to be kept up to date by hand.
    for (const CommandInfo& info : Commands())
        text += "  " + std::string(info.usage) + "\n";
    text += "\nOptions:\n";
    AppendOptions(text, GlobalOptions);
    text += "\nmv61q-cli COMMAND --help describes a command.\n"
            "Exit status: 0 done, 2 bad usage, 3 the port cannot be opened, 4 no answer, 5 the module refused "
            "(exception), 6 a read-back differs, 1 an output file cannot be written, 7 calibrate: a channel got no "
            "new offset or was judged conditional or fail, health: a channel has a hint. The records commands: 3 the database cannot be opened, 4 no "
            "record of that module, 5 the database refused the record, 7 records due: a module is due.\n"
            "Every write to a module and every module seen is recorded (see --records); a database that cannot "
            "be written is told once on standard error and the work goes on.\n";
    return text;
}

} // namespace mv61q::cli
