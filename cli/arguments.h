#pragma once

// The command line of mv61q-cli, parsed by a pure function: arguments in, an invocation, a help text
// or a usage error out. Nothing here touches a port or a file, so it can be tested and fuzzed alone.

#include "endpoint.h"
#include "line_codes.h"
#include "module_data.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mv61q::cli {

enum class Command {
    Ports, Read, Write, Restart, ResetComm, Watch, Scan, ProfileSave, ProfileApply, ProfileDiff, Calibrate, Health,
    Sniff, RecordsModules, RecordsShow, RecordsWrites, RecordsCalibrations, RecordsDue, RecordsReferences,
    RecordsAddReference, RecordsSetInterval, RecordsExport,
};
enum class Format { Text, Json, Csv, Influx };
enum class WriteTarget { Type, Offset, Station, Baud, Parity, StopBits };

struct Invocation {
    Command command = Command::Ports;
    std::optional<client::Endpoint> port;
    LineCodes line;                      // --baud, --parity, --stop-bits
    std::vector<std::uint8_t> stations{DefaultStation};
    std::optional<int> timeoutMs;
    std::optional<int> retries;
    Format format = Format::Text;

    client::Item item = client::Item::All; // read

    WriteTarget target = WriteTarget::Type; // write
    std::vector<int> channels;              // write type/offset: 1..8
    std::uint16_t value = 0;                // the register value to write

    double intervalSeconds = 1.0; // watch
    std::optional<long long> count;
    std::string output;

    std::vector<client::Endpoint> scanPorts; // scan: empty with allPorts
    bool allPorts = false;
    std::uint16_t firstStation = FirstStation;
    std::uint16_t lastStation = LastStation;
    std::vector<std::uint16_t> baudCodes; // empty: --baud
    std::vector<std::uint16_t> parities;  // empty: --parity

    std::string file;      // profile
    bool withLine = false; // profile apply --with-line
    bool wideOffsets = false; // write offset, profile apply: beyond the offset range (values.h)

    double waitSeconds = 0; // reset-comm --wait

    // calibrate: channels (default all but the reference channel), the reference, sampling, stability
    // limits, writing without asking, the report file (also `channels` above).
    std::optional<double> reference;
    std::optional<int> referenceChannel;
    int samples = 10;
    double windowSeconds = 60.0;
    double maxDriftPerMinute = 0.1;
    double maxStdDev = 0.2;
    double holdSeconds = 30.0;
    double maxSpread = 0.3; // a wider spread of the samples gives no offset
    bool noWait = false;
    int confirmSamples = 3;
    bool yes = false;
    std::string report;
    // calibrate's certificate: the reference standard (its serial number in the records), an expired one
    // allowed, the conditions, the tolerance (a class of IEC 60584-1, or a fixed ± figure) and the
    // module's calibration interval to keep.
    std::string referenceStandard;
    bool allowExpiredReference = false;
    std::optional<double> ambient;
    std::string operatorName;
    std::optional<int> toleranceClass;
    std::optional<double> tolerance;
    std::optional<int> calibrationInterval; // months

    double durationSeconds = 60.0; // health: how long to watch (also `intervalSeconds`)

    // sniff: --baud auto, the capture file, how long to listen (default: until interrupted), the stations
    // to show (empty: all); also `output`.
    bool autoBaud = false;
    std::string pcap;
    std::optional<double> listenSeconds;
    std::vector<std::uint8_t> listenStations;
    // Where the records are kept (--records: a postgresql:// URL, an SQLite file or none); empty: the
    // settings file's, else the default.
    std::string records;
    // records: a module's ID (show, set-interval, --module), writes since (ISO 8601 date or time),
    // due within days, a reference standard to add, a calibration interval, an export's output.
    std::optional<int> moduleId;
    std::string since;
    std::optional<int> withinDays;
    struct NewReference {
        std::string name, serial, certificate, calibratedOn, validUntil;
        double expandedUncertainty = 0;
        double coverageFactor = 2.0;
    } newReference;
    int intervalMonths = 12;
};

struct ParseResult {
    enum class Kind { Run, Help, Error };
    Kind kind = Kind::Error;
    Invocation invocation;
    std::string text; // the help text, or what is wrong
};

ParseResult ParseArguments(const std::vector<std::string>& args);

// "1,5,9-12" -> 1, 5, 9, 10, 11, 12 (each once, in the order given); nothing and a reason when wrong.
std::optional<std::vector<std::uint8_t>> ParseStationList(const std::string& text, std::string& error);

// The general help (no command) or a command's help ("read", "profile apply", ...).
std::string HelpText(const std::string& command = {});

} // namespace mv61q::cli
